/*
 * Checks four things about phone numbers: the country table, the reading of a number from a
 * parameter map, the order of countries in a selector, and validity per country. In most pairs a
 * `_data` slot fills rows, and Qt Test runs the slot of the same name once for each row, reading
 * the columns back with QFETCH. A column holds a plain QString, so "-" stands for an absent value
 * and is turned into an empty optional before comparing.
 */
#include "account/phone_countries.h"
#include "account/phone_number.h"
#include "core/app_globals.h"

#include "support/process_state.h"
#include "support/test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace tesk;
using namespace tesk::test;

namespace {

// An empty string stays a present value here; only "-" becomes nullopt. The two would otherwise be
// indistinguishable in a row.
std::optional<QString> optionalText(const QString& text) {
    return text == QLatin1String("-") ? std::nullopt : std::optional<QString>(text);
}

// Returns a copy, and an unknown code gives a default-constructed entry, so a mistyped row fails
// in a comparison instead of dereferencing null.
PhoneCountry country(const QString& isoCode) {
    const PhoneCountry* found = phoneCountryOf(isoCode);
    return found ? *found : PhoneCountry{};
}

} // namespace

class PhoneNumbersTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each plain slot, so rows
    // cannot lean on one another's order.
    void init() { resetProcessState(); }
    void cleanup() { resetProcessState(); }

    // The generated table is complete and stored in the selector's default order, which is what
    // makes "the first country with a dial code" the one a bare number is given.
    void tableIsCompleteAndInDefaultOrder() {
        const std::vector<PhoneCountry>& table = phoneCountries();
        QVERIFY(table.size() > 200);
        static const QRegularExpression iso(QStringLiteral("^[A-Z]{2}$"));
        // A plus and one to four digits, the first not zero: "+1" and "+86" match, "+086" and
        // "+12345" do not.
        static const QRegularExpression dial(QStringLiteral("^\\+[1-9][0-9]{0,3}$"));
        for (const PhoneCountry& entry : table) {
            QVERIFY2(iso.match(entry.isoCode).hasMatch(), qPrintable(entry.isoCode));
            QVERIFY2(dial.match(entry.dialCode).hasMatch(), qPrintable(entry.dialCode));
            QVERIFY2(!entry.englishName.isEmpty() && !entry.chineseName.isEmpty(),
                     qPrintable(entry.isoCode));
            // A country may have no flag, but a path that is given must exist. The leading colon
            // makes QFile look in the compiled-in Qt resources.
            QVERIFY2(entry.flag.isEmpty() || QFile::exists(u':' + entry.flag),
                     qPrintable(entry.flag));
        }
        QCOMPARE(table.front().isoCode, QStringLiteral("CN"));
        QCOMPARE(table.front().chineseName, QStringLiteral("中国"));
        const QStringList priority = countryPriority({});
        // The comparison returns a signed int, and `< 0` makes it the strict ordering
        // std::is_sorted expects. Neighbours that compare equal still count as sorted.
        QVERIFY(std::is_sorted(table.begin(), table.end(), [&](const auto& a, const auto& b) {
            return compareCountriesByPriority(a, b, priority, QStringLiteral("en")) < 0;
        }));
    }

    void isoCodeOfDialCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("iso"); // "-": none
        QTest::newRow("with plus") << "+86"
                                   << "CN";
        QTest::newRow("without plus") << "44"
                                      << "GB";
        QTest::newRow("shared: first in table") << "+1"
                                                << "US";
        QTest::newRow("unknown") << "+999"
                                 << "-";
        QTest::newRow("plus alone") << "+"
                                    << "-";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void isoCodeOfDialCode() {
        QFETCH(QString, code);
        QFETCH(QString, iso);
        // The `tesk::` qualifier is required: inside the class, the slot of the same name hides
        // the free function.
        QCOMPARE(tesk::isoCodeOfDialCode(code), optionalText(iso));
    }

    void fromParams_data() {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("number"); // "-": none at all
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("iso");
        // A null argument leaves its key out of the map altogether, which differs from inserting
        // an empty string.
        auto params = [](const char* phone, const char* dial, const char* iso) {
            QVariantMap map;
            if (phone)
                map.insert(QStringLiteral("phone"), QString::fromUtf8(phone));
            if (dial)
                map.insert(QStringLiteral("dialCode"), QString::fromUtf8(dial));
            if (iso)
                map.insert(QStringLiteral("isoCode"), QString::fromUtf8(iso));
            return map;
        };
        // Without a phone the whole result is absent, whatever the other keys hold. The last two
        // columns are not compared, because the slot returns early.
        QTest::newRow("no phone") << params(nullptr, "1", "US") << "-"
                                  << "-"
                                  << "-";
        // The dial code "1" is normalised to "+1" and put before the national digits, giving
        // "+15551234".
        QTest::newRow("national, dial without plus, iso")
            << params("5551234", "1", "US") << "+15551234"
            << "+1"
            << "US";
        QTest::newRow("full number only: longest known start")
            << params("+8613800138000", nullptr, nullptr) << "+8613800138000"
            << "+86"
            << "CN";
        QTest::newRow("shared dial code: first country")
            << params("+16502530000", nullptr, nullptr) << "+16502530000"
            << "+1"
            << "US";
        QTest::newRow("shared dial code: the given country keeps it")
            << params("+14165550000", nullptr, "CA") << "+14165550000"
            << "+1"
            << "CA";
        QTest::newRow("shared dial code, country later in table")
            << params("+79161234567", nullptr, "RU") << "+79161234567"
            << "+7"
            << "RU";
        // The given country is kept even though "+86" belongs to another one; the dial code is
        // then left absent rather than paired with US.
        QTest::newRow("country matching none of the starts")
            << params("+8613800138000", nullptr, "US") << "+8613800138000"
            << "-"
            << "US";
        // The number's own start outranks a contradicting dial code, so "+44" and GB are derived.
        // The spaces in the number are kept.
        QTest::newRow("dial code the number does not begin with")
            << params("+44 7400 123456", "+86", nullptr) << "+44 7400 123456"
            << "+44"
            << "GB";
        QTest::newRow("unknown start") << params("+999123", nullptr, nullptr) << "+999123"
                                       << "-"
                                       << "-";
        // The country alone does not supply a dial code: with no plus and no `dialCode` key, the
        // digits pass through unchanged.
        QTest::newRow("national only") << params("13800138000", nullptr, "CN") << "13800138000"
                                       << "-"
                                       << "CN";
    }
    void fromParams() {
        QFETCH(QVariantMap, params);
        QFETCH(QString, number);
        QFETCH(QString, dial);
        QFETCH(QString, iso);
        const std::optional<PhoneNumber> phone = phoneNumberFromParams(params);
        if (number == QLatin1String("-")) {
            QVERIFY(!phone);
            return;
        }
        // QVERIFY leaves the slot on failure, so the dereferences below are reached only with a
        // value.
        QVERIFY(phone);
        QCOMPARE(phone->number, optionalText(number));
        QCOMPARE(phone->dialCode, optionalText(dial));
        QCOMPARE(phone->isoCode, optionalText(iso));
    }

    // The national part is the number without its dial code. A PhoneNumber stored under "phone" is
    // not unpacked: the reader returns nullopt for it.
    void phoneValueIsNotReadAgain() {
        const PhoneNumber value{QStringLiteral("+8613800138000"), QStringLiteral("+86"),
                                QStringLiteral("CN")};
        QCOMPARE(value.nationalPart(), QStringLiteral("13800138000"));
        QVERIFY(!phoneNumberFromParams({{QStringLiteral("phone"), QVariant::fromValue(value)}}));
    }

    void selectorOrder_data() {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("allowed list order") << QStringList{"JP", "CN"} << "en"
                                            << "JP"
                                            << "CN";
        // By name AL would come first; being on the list is what lifts ZM above it.
        QTest::newRow("listed before unlisted") << QStringList{"ZM"} << "en"
                                                << "ZM"
                                                << "AL";
        QTest::newRow("default list order") << QStringList{} << "en"
                                            << "HK"
                                            << "US";
        // Code order would put DE first, so this row shows that names, France before Germany,
        // decide among unlisted countries.
        QTest::newRow("unlisted by English name") << QStringList{} << "en"
                                                  << "FR"
                                                  << "DE";
        // Same pair, opposite result: the language selects which name is compared.
        QTest::newRow("unlisted by Chinese name") << QStringList{} << "zh_hans"
                                                  << "DE"
                                                  << "FR";
    }
    void selectorOrder() {
        QFETCH(QStringList, allowed);
        QFETCH(QString, language);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QStringList priority = countryPriority(allowed);
        // Both directions are checked, so a comparison that returns zero or ignores the argument
        // order fails.
        QVERIFY(compareCountriesByPriority(country(first), country(second), priority, language) <
                0);
        QVERIFY(compareCountriesByPriority(country(second), country(first), priority, language) >
                0);
    }

    void selectorPriorityFromRemote() {
        // The remote value is split at the bar and upper-cased, and it applies only when the
        // caller passes an empty list; the explicit CN list below overrides it.
        appGlobals().remoteConfig["phone_countries_priority"] = "jp|us";
        QCOMPARE(countryPriority({}), (QStringList{"JP", "US"}));
        QCOMPARE(countryPriority({QStringLiteral("CN")}), QStringList{"CN"});
        // Two unlisted countries tie when one lacks a name, rather than the empty name sorting
        // ahead of AL.
        PhoneCountry nameless{QStringLiteral("QQ"), QStringLiteral("+999"), {}, {}, {}};
        QCOMPARE(compareCountriesByPriority(nameless, country(QStringLiteral("AL")), {},
                                            QStringLiteral("en")),
                 0);
    }

    void validPerCountry_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<bool>("valid");
        QTest::newRow("CN mobile") << "13800138000"
                                   << "CN" << true;
        QTest::newRow("CN one digit short") << "1380013800"
                                            << "CN" << false;
        // Spaces are ignored and the country code is matched without regard to case.
        QTest::newRow("CN lower-case code") << "138 0013 8000"
                                            << "cn" << true;
        QTest::newRow("US international") << "+1 650 253 0000"
                                          << "US" << true;
        // A number written internationally must belong to the country asked about; being valid in
        // China is not enough for US.
        QTest::newRow("CN number for US") << "+86 138 0013 8000"
                                          << "US" << false;
        // The leading 0 used for dialling within the country is accepted in the national form.
        QTest::newRow("GB national with 0") << "07400 123456"
                                            << "GB" << true;
        QTest::newRow("letters") << "abc"
                                 << "CN" << false;
        QTest::newRow("empty") << ""
                               << "CN" << false;
    }
    void validPerCountry() {
        QFETCH(QString, number);
        QFETCH(QString, iso);
        QFETCH(bool, valid);
        QCOMPARE(isValidPhoneNumberOf(number, iso), valid);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file has its
// meta-object code compiled into that same file.
TESK_TEST(PhoneNumbersTest)
#include "tst_phone_numbers.moc"
