#pragma once

// The checks and formatting of phone numbers live in a small library of their own beside the
// executable (phone_check_library.cpp), opened on first use: libphonenumber and what it brings
// (protobuf and a handful of abseil libraries) then stay out of every start that needs none.

#ifdef _WIN32
#define TESK_PHONE_CHECK_EXPORT __declspec(dllexport)
#else
#define TESK_PHONE_CHECK_EXPORT __attribute__((visibility("default")))
#endif

// Whether `number` is a valid number of `region` (ISO 3166 alpha-2, upper case): 1 or 0. A number
// beginning with "+" is read as an international one, any other as a national one of the region.
extern "C" TESK_PHONE_CHECK_EXPORT int tesk_phone_number_valid(const char* number,
                                                               const char* region);
// The `count` UTF-16 code units of `digits` as the region's as-you-type formatter shows them, in
// UTF-8 into `out` (`capacity` bytes, NUL-terminated when it fits). Gives the length of the whole
// text without the NUL, which may exceed what fitted.
extern "C" TESK_PHONE_CHECK_EXPORT int tesk_phone_number_format(const char16_t* digits, int count,
                                                                const char* region, char* out,
                                                                int capacity);

namespace tesk {
using PhoneCheckFunction = decltype(&tesk_phone_number_valid);
using PhoneFormatFunction = decltype(&tesk_phone_number_format);
inline constexpr const char* kPhoneCheckFunctionName = "tesk_phone_number_valid";
inline constexpr const char* kPhoneFormatFunctionName = "tesk_phone_number_format";
} // namespace tesk
