/*
 * Tests the functions that judge, normalise and suggest account input, and the InputChecks
 * collector that turns failed rules into one message. The pattern checks follow the current remote
 * configuration, so a test picks a pattern by writing its key through setRemote first and leaves
 * the key unset to get the built-in one. That state is process-wide and is reset around each test.
 * The rule-order test goes through codeRequestFailure, which chains the single checks, and
 * compares translated texts, not keys.
 */
#include "account/input_checks.h"
#include "account/input_validators.h"
#include "api/api_errors.h"
#include "core/app_globals.h"
#include "core/localisation.h"
#include "core/logging.h"

#include "support/process_state.h"
#include "support/test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

// Writes to the shared configuration. An empty value still sets the key, which is not the same as
// leaving it absent.
void setRemote(const char* key, const QString& value) {
    appGlobals().remoteConfig[key] = toStd(value);
}

// The first key of a rule as the current language shows it.
QString textOf(const QStringList& keys) {
    return translateFirst(keys);
}

// The code request's input checks in their order: required, e-mail form, invalid characters,
// length.
std::optional<QString> codeRequestFailure(const QString& account, const QString& typeWord) {
    InputChecks checks;
    // The arguments of rule() are evaluated before the call, so later checks run even after an
    // earlier rule has failed and must cope with an empty account. The order decides only which
    // failure is reported: "a&b" as an email breaks the form, character and length rules and
    // yields the text for the form.
    checks
        .rule(account.isEmpty(),
              {typeWord + QStringLiteral("_invalid"), QStringLiteral("account_invalid")})
        .rule(typeWord == QLatin1String("email") && !isEmailAddress(account),
              {typeWord + QStringLiteral("_invalid"), QStringLiteral("account_invalid")})
        .rule(containsInvalidInput(account), {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(account), {typeWord + QStringLiteral("_invalid_length"),
                                         QStringLiteral("account_invalid_length")});
    return checks.failure();
}

} // namespace

class InputValidatorsTest : public QObject {
    Q_OBJECT

private slots:
    // Without the reset, builtInEmailDomains would still see the whitelist that emailDomains set
    // before it.
    void init() { resetProcessState(); }
    void cleanup() { resetProcessState(); }

    void invalidInput_data() {
        QTest::addColumn<QString>("pattern"); // "-" leaves the default
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalid");
        // These three rows put the character inside, first and last, so a match anywhere in the
        // text has to count.
        QTest::newRow("ampersand inside") << "-"
                                          << "ab&cd" << true;
        QTest::newRow("number sign first") << "-"
                                           << "#abc" << true;
        QTest::newRow("semicolon last") << "-"
                                        << "abc;" << true;
        QTest::newRow("plain") << "-"
                               << "alice@example.com" << false;
        QTest::newRow("empty text") << "-"
                                    << "" << false;
        // The pattern is set but empty, which turns the check off. The rows with "-" leave the key
        // absent and get the default pattern.
        QTest::newRow("empty pattern disables") << ""
                                                << "ab&cd" << false;
        QTest::newRow("remote pattern") << "[ ]"
                                        << "a b" << true;
        // With "[ ]" in force only a blank is rejected and the ampersand passes, so a remote
        // pattern stands in for the default and is not added to it.
        QTest::newRow("remote pattern replaces default") << "[ ]"
                                                         << "ab&cd" << false;
    }
    void invalidInput() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, invalid);
        if (pattern != QLatin1String("-"))
            setRemote("invalid_input_regex", pattern);
        QCOMPARE(containsInvalidInput(text), invalid);
    }

    void phoneDigits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::newRow("plus 86 blanks hyphens") << "+86 138-0013-8000"
                                                << "13800138000";
        // Other characters are removed first and a leading 86 afterwards: the text becomes
        // 8613800138000, then 13800138000. In the opposite order the split 86 would be missed.
        QTest::newRow("86 split by a blank") << "(8 6) 138 0013 8000"
                                             << "13800138000";
        QTest::newRow("no 86 in front") << "+1 (650) 253-0000"
                                        << "16502530000";
        QTest::newRow("86 later stays") << "138 8600 0000"
                                        << "13886000000";
        QTest::newRow("empty") << ""
                               << "";
    }
    void phoneDigits() {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QCOMPARE(normalizePhoneDigits(text), digits);
    }

    void phoneAndEmailForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("email");
        QTest::newRow("16 digits") << "1234567890123456" << true << false;
        QTest::newRow("17 digits") << "12345678901234567" << false << false;
        // Blanks are ignored, which leaves a plus and 13 digits, within the limit of 16. The next
        // row shows that a plus is accepted only in front.
        QTest::newRow("plus and blanks") << "+ 86 138 0013 8000" << true << false;
        QTest::newRow("plus not first") << "86+13800138000" << false << false;
        QTest::newRow("letter") << "1380013800a" << false << false;
        QTest::newRow("address") << "a.b-c+d@mail.example.com" << false << true;
        QTest::newRow("no dot after at") << "alice@localhost" << false << false;
        QTest::newRow("two at signs") << "a@b@example.com" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void phoneAndEmailForms() {
        QFETCH(QString, text);
        QFETCH(bool, phone);
        QFETCH(bool, email);
        QCOMPARE(isPhoneNumber(text), phone);
        QCOMPARE(isEmailAddress(text), email);
        // Both functions take an optional, and a missing value is neither a phone number nor an
        // address.
        QVERIFY(!isPhoneNumber(std::nullopt));
        QVERIFY(!isEmailAddress(std::nullopt));
    }

    void accountFormOfPhoneAndOthers() {
        // The 86 is kept here, unlike in normalizePhoneDigits, which would give 13800138000 for
        // the same text.
        QCOMPARE(accountForm(QStringLiteral("+86 138 0013 8000")).account,
                 QStringLiteral("8613800138000"));
        QCOMPARE(accountForm(QStringLiteral("+86 138 0013 8000")).typeWord,
                 QStringLiteral("phone"));
        QCOMPARE(accountForm(QStringLiteral("alice")).account, QStringLiteral("alice"));
        // Text that is not a phone number is labelled email even without an at sign, so the type
        // word does not prove a well-formed address.
        QCOMPARE(accountForm(QStringLiteral("alice")).typeWord, QStringLiteral("email"));
        setRemote("phone_prepend", QStringLiteral("1"));
        // With a prefix configured, the 86 is dropped and the prefix goes in front of the rest: 1
        // and 13800138000 give 113800138000.
        QCOMPARE(accountForm(QStringLiteral("+86 138 0013 8000")).account,
                 QStringLiteral("113800138000"));
    }

    void emailDomains_data() {
        QTest::addColumn<QString>("whitelist"); // "-": absent
        QTest::addColumn<QStringList>("domains");
        // The at sign and the brackets around the group are stripped, names are lowercased and
        // repeats are dropped. The third entry equals the first once lowercased, so four names
        // give three suggestions in their original order.
        QTest::newRow("grouped, upper case, repeated")
            << "@(Gmail.com|qq.com|GMAIL.COM|163.com)"
            << QStringList{"@gmail.com", "@qq.com", "@163.com"};
        QTest::newRow("plain list")
            << "a.example|b.example" << QStringList{"@a.example", "@b.example"};
    }
    void emailDomains() {
        QFETCH(QString, whitelist);
        QFETCH(QStringList, domains);
        setRemote("email_whitelist", whitelist);
        QCOMPARE(emailDomainSuggestions(), domains);
    }

    void builtInEmailDomains() {
        const QStringList domains = emailDomainSuggestions();
        QCOMPARE(domains.size(), 5);
        // A suggestion is appended to what the user typed, so it must start with the at sign and
        // form a valid address after a single letter.
        for (const QString& domain : domains)
            QVERIFY2(domain.startsWith(u'@') && isEmailAddress(QStringLiteral("a") + domain),
                     qPrintable(domain));
        // A JSON null leaves the key present but must act as if it were absent, giving the
        // built-in list again.
        appGlobals().remoteConfig["email_whitelist"] = nullptr;
        QCOMPARE(emailDomainSuggestions(), domains);
    }

    // A broken remote pattern switches its test off and is logged once, however often it runs.
    void brokenRemotePattern() {
        // A fresh folder keeps messages from elsewhere out of the counts below.
        QTemporaryDir logFolder;
        resetLoggers();
        createLoggers(logFolder.path());
        // The first pattern has an unclosed group and the second an unclosed character class, so
        // neither compiles.
        setRemote("phone_regex", QStringLiteral("^(\\d{1,16}$"));
        setRemote("phone_formatting_regex", QStringLiteral("[\\D"));
        // With its pattern broken, isPhoneNumber accepts nothing and normalizePhoneDigits returns
        // the text untouched, plus, 86 and blank included. The repeats would show up as extra log
        // lines if the message were written on each call.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!isPhoneNumber(QStringLiteral("13800138000")));
            QCOMPARE(normalizePhoneDigits(QStringLiteral("+86 138")), QStringLiteral("+86 138"));
        }
        // The log is read while the loggers are still open, so the messages must have reached the
        // file by now. The loggers are then released before logFolder removes its directory at the
        // end of the scope.
        QFile file(logFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        resetLoggers();
        QCOMPARE(log.count(QStringLiteral("phone_regex does not compile")), 1);
        QCOMPARE(log.count(QStringLiteral("phone_formatting_regex does not compile")), 1);
        // A working pattern set later takes effect at once, so an earlier failure must not be
        // remembered against the key.
        setRemote("phone_regex", QStringLiteral("^\\d+$"));
        QVERIFY(isPhoneNumber(QStringLiteral("13800138000")));
    }

    void inputLength_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        // The rows sit on both sides of each limit: 6 to 32 characters are accepted, both ends
        // included.
        QTest::newRow("5") << 5 << false;
        QTest::newRow("6") << 6 << true;
        QTest::newRow("32") << 32 << true;
        QTest::newRow("33") << 33 << false;
    }
    void inputLength() {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        QCOMPARE(hasInputLength(QString(length, u'a')), accepted);
    }

    // Only the first failing rule is reported, in the order the rules were given.
    void firstFailingRuleOnly_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("typeWord");
        QTest::addColumn<QStringList>("keys"); // empty: passes
        // The domain part has 12 characters, so 21 letters in front make 33. The result is a
        // well-formed address, which leaves the length rule as the only one to fail.
        const QString long33 = QString(33 - 12, u'a') + QStringLiteral("@example.com");
        QTest::newRow("empty") << ""
                               << "email" << QStringList{"email_invalid", "account_invalid"};
        QTest::newRow("33 characters")
            << long33 << "email" << QStringList{"email_invalid_length", "account_invalid_length"};
        // 32 letters and the number sign make 33 characters, which breaks both the character and
        // the length rule. The character rule comes first and is reported.
        QTest::newRow("33 characters and a number sign")
            << QString(32, u'a') + u'#' << "username" << QStringList{"invalid_character"};
        QTest::newRow("not an address, short, with &")
            << "a&b"
            << "email" << QStringList{"email_invalid", "account_invalid"};
        QTest::newRow("6 characters") << "a@b.cn"
                                      << "email" << QStringList{};
        // The form rule applies only to the email type, so this text gets as far as the length
        // rule.
        QTest::newRow("5 characters")
            << "abcde"
            << "username" << QStringList{"username_invalid_length", "account_invalid_length"};
    }
    void firstFailingRuleOnly() {
        QFETCH(QString, account);
        QFETCH(QString, typeWord);
        QFETCH(QStringList, keys);
        const std::optional<QString> failure = codeRequestFailure(account, typeWord);
        if (keys.isEmpty())
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        else
            QCOMPARE(failure, std::optional<QString>(textOf(keys)));
    }

    void failureIsThrownAsReason() {
        InputChecks checks;
        checks.rule(false, {QStringLiteral("first")});
        // Must not throw, since the only rule so far has passed. The same object then takes
        // further rules.
        checks.throwOnFailure();
        // Both of these rules fail, and the exception has to carry the text of the second and not
        // of the third.
        checks.rule(true, {QStringLiteral("second")}).rule(true, {QStringLiteral("third")});
        try {
            checks.throwOnFailure();
            QFAIL("no exception");
        } catch (const ServerReasonException& error) {
            QCOMPARE(error.message(), std::optional<QString>(translate(QStringLiteral("second"))));
        }
    }
};

TESK_TEST(InputValidatorsTest)
#include "tst_input_validators.moc"
