// Writes the phone input's country table (assets/data/countries.json) from libphonenumber's
// metadata and ICU's country names. scripts/generate-country-table builds and runs it; the
// written table is committed, so the client needs neither library's data at run time.
//
// Each entry: "iso" (ISO 3166 alpha-2), "dial" ("+" and the country calling code), "en" and
// "zh" (the names ICU gives in "en" and "zh_Hans"), "flag" (the flag picture under
// assets/images/flag/, "" when there is none). Order: the default priority countries first, in
// their order, then the rest by English name. Looking a dial code up takes the first entry that
// has it, so within one dial code the order decides which country a bare number belongs to.

#include <phonenumbers/phonenumberutil.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The same list as the client's default "phone_countries_priority".
const std::vector<std::string> kPriority = {"CN", "HK", "TW", "JP", "US", "KR", "GB", "AU", "CA"};

struct Country {
    std::string iso, dial, en, zh, flag;
};

std::string displayCountry(const std::string& iso, const char* language) {
    const std::string locale = "und_" + iso;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.c_str(), language, buffer, 256, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING)
        return {};
    std::string utf8;
    icu::UnicodeString(buffer, length).toUTF8String(utf8);
    // ICU answers the code itself when it has no name.
    return utf8 == iso ? std::string() : utf8;
}

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: generate_country_table FLAG_FOLDER OUTPUT_JSON\n";
        return 2;
    }
    const std::filesystem::path flags = argv[1];
    const auto* util = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    std::set<std::string> regions;
    util->GetSupportedRegions(&regions);

    std::vector<Country> countries;
    for (const std::string& iso : regions) {
        Country country;
        country.iso = iso;
        country.dial = "+" + std::to_string(util->GetCountryCodeForRegion(iso));
        country.en = displayCountry(iso, "en");
        country.zh = displayCountry(iso, "zh_Hans");
        if (country.en.empty() || country.zh.empty()) {
            std::cerr << "no name for " << iso << "\n";
            return 1;
        }
        const std::string flag = "images/flag/" + lower(iso) + ".png";
        if (std::filesystem::exists(flags / (lower(iso) + ".png")))
            country.flag = "assets/" + flag;
        countries.push_back(country);
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale("en"), status));
    if (U_FAILURE(status)) {
        std::cerr << "no collator\n";
        return 1;
    }
    auto rank = [](const Country& c) {
        const auto it = std::find(kPriority.begin(), kPriority.end(), c.iso);
        return it == kPriority.end() ? kPriority.size() : size_t(it - kPriority.begin());
    };
    std::stable_sort(countries.begin(), countries.end(), [&](const Country& a, const Country& b) {
        const size_t ra = rank(a), rb = rank(b);
        if (ra != rb)
            return ra < rb;
        if (ra < kPriority.size())
            return false;
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.en, b.en, compareStatus) == UCOL_LESS;
    });

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "[\n";
    for (size_t i = 0; i < countries.size(); ++i) {
        const Country& c = countries[i];
        out << "  {\"iso\": " << jsonText(c.iso) << ", \"dial\": " << jsonText(c.dial)
            << ", \"en\": " << jsonText(c.en) << ", \"zh\": " << jsonText(c.zh)
            << ", \"flag\": " << jsonText(c.flag) << "}" << (i + 1 < countries.size() ? "," : "")
            << "\n";
    }
    out << "]\n";
    return out ? 0 : 1;
}
