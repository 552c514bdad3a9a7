// The phone-number check library (phone_check.h); built on its own, never into the client.

#include "account/phone_check.h"

#include <phonenumbers/asyoutypeformatter.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

// Parsing comes first, and a text that cannot be parsed gives 0, the same answer as a number that
// parses but is not valid.
extern "C" TESK_PHONE_CHECK_EXPORT int tesk_phone_number_valid(const char* number,
                                                               const char* region) {
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber parsed;
    if (util->Parse(number, region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return 0;
    // The region counts even for a "+" number: a valid "+1" number asked about for "CN" gives 0.
    return util->IsValidNumberForRegion(parsed, region) ? 1 : 0;
}

extern "C" TESK_PHONE_CHECK_EXPORT int tesk_phone_number_format(const char16_t* digits, int count,
                                                                const char* region, char* out,
                                                                int capacity) {
    using i18n::phonenumbers::AsYouTypeFormatter;
    using i18n::phonenumbers::PhoneNumberUtil;
    // The library hands over a new formatter that the caller owns, so it is freed on return.
    std::unique_ptr<AsYouTypeFormatter> formatter(
        PhoneNumberUtil::GetInstance()->GetAsYouTypeFormatter(region));
    std::string result;
    // Each call overwrites the result with the whole text so far, so the last one leaves the full
    // text.
    for (int i = 0; i < count; ++i)
        formatter->InputDigit(digits[i], &result);
    const int length = int(result.size());
    if (out && capacity > 0) {
        // One byte is kept for the NUL: 70 bytes into a capacity of 64 copy 63 and still return
        // 70.
        const int copied = std::min(length, capacity - 1);
        std::memcpy(out, result.data(), size_t(copied));
        out[copied] = '\0';
    }
    return length;
}
