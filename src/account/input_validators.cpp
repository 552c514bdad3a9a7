/*
 * Tests and normalises what users type into account forms, using patterns and lists from the
 * remote configuration with built-in defaults behind them. The yes-or-no pattern tests go through
 * one helper and a shared cache of compiled patterns. The account form builds on the phone test
 * and the digit clean-up, so a changed phone pattern also changes how accounts are sent.
 */
#include "account/input_validators.h"

#include "core/logging.h"
#include "core/remote_switches.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace tesk {
namespace {

const QString kDefaultInvalidInput = QStringLiteral("[#&;]");
// The first branch drops a leading 86 with any non-digits before or between its digits, the second
// every other non-digit: "+86 1234-5678" becomes "12345678".
const QString kDefaultPhoneFormatting = QStringLiteral(R"(^(?:\D*8\D*6)|\D)");
// One to sixteen digits with optional spaces and a leading plus; a hyphen makes the text fail.
const QString kDefaultPhone = QStringLiteral(R"(^(?:\+\s*)?(?:\d\s*){1,16}$)");
const QString kDefaultEmail =
    QStringLiteral(R"(^\w+(?:[-+.]\w+)*@\w+(?:[-.]\w+)*\.\w+(?:[-.]\w+)*$)");
const QStringList kDefaultEmailDomains = {
    QStringLiteral("@gmail.com"), QStringLiteral("@outlook.com"), QStringLiteral("@qq.com"),
    QStringLiteral("@163.com"), QStringLiteral("@icloud.com")};

// The pattern of `key`, compiled once per text; none when it is empty or does not compile. The
// forms test on every keystroke, and a broken remote pattern should show in the log once, not
// once per test.
std::optional<QRegularExpression> patternOf(const char* key, const QString& fallback) {
    // Keyed by pattern text, not by configuration key, so a changed remote value is compiled
    // afresh. Failed patterns are stored as none, which is what keeps the log to one entry.
    static QHash<QString, std::optional<QRegularExpression>> compiled;
    const QString text = remoteConfigValue(key).value_or(fallback);
    if (text.isEmpty())
        return std::nullopt;
    auto it = compiled.constFind(text);
    if (it == compiled.constEnd()) {
        QRegularExpression pattern(text);
        std::optional<QRegularExpression> usable;
        if (pattern.isValid()) {
            usable = pattern;
        } else {
            logToFile(QStringLiteral("remote pattern %1 does not compile (%2 at %3); test off")
                          .arg(QLatin1String(key), pattern.errorString())
                          .arg(pattern.patternErrorOffset()));
        }
        it = compiled.insert(text, usable);
    }
    return *it;
}

// Searches anywhere in the text, so a pattern for the whole input needs its own ^ and $. A pattern
// that is off gives false: the invalid-input test then lets everything through, while the phone
// and e-mail tests accept nothing.
bool matches(const char* key, const QString& fallback, const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return false;
    const auto pattern = patternOf(key, fallback);
    return pattern && pattern->match(*text).hasMatch();
}

} // namespace

bool containsInvalidInput(const QString& text) {
    return matches("invalid_input_regex", kDefaultInvalidInput, text);
}

QString normalizePhoneDigits(const QString& text) {
    if (text.isEmpty())
        return text;
    const auto pattern = patternOf("phone_formatting_regex", kDefaultPhoneFormatting);
    if (!pattern)
        return text;
    // remove() edits in place, hence the copy of the const argument.
    return QString(text).remove(*pattern);
}

bool isPhoneNumber(const std::optional<QString>& text) {
    return matches("phone_regex", kDefaultPhone, text);
}

bool isEmailAddress(const std::optional<QString>& text) {
    return matches("email_regex", kDefaultEmail, text);
}

QStringList emailDomainSuggestions() {
    const std::optional<QString> listed = remoteConfigValue("email_whitelist");
    if (!listed)
        return kDefaultEmailDomains;
    // "@(Example.com|example.org|example.com)" is lowered and stripped to bare names, then gives
    // "@example.com" and "@example.org"; the set only spots repeats, the list keeps the configured
    // order.
    const QString bare = listed->toLower().remove(QStringLiteral("@(")).remove(QStringLiteral(")"));
    QStringList domains;
    QSet<QString> seen;
    for (const QString& part : bare.split(u'|')) {
        const QString domain = u'@' + part;
        if (!seen.contains(domain)) {
            seen.insert(domain);
            domains.push_back(domain);
        }
    }
    return domains;
}

AccountForm accountForm(const QString& account) {
    // Whatever is not a phone number goes out unchanged as "email", without an e-mail test.
    if (!isPhoneNumber(account))
        return {account, QStringLiteral("email")};
    const QString prepend = remoteConfigValue("phone_prepend").value_or(QStringLiteral("86"));
    // The clean-up removes a typed 86 before the prefix is added, so with the defaults "+86 1234
    // 5678" and "12345678" both give "8612345678".
    return {prepend + normalizePhoneDigits(account), QStringLiteral("phone")};
}

bool hasInputLength(const QString& text) {
    // Both bounds are included, and size() counts UTF-16 units, so an emoji can count as two or
    // more.
    return text.size() >= kMinInputLength && text.size() <= kMaxInputLength;
}

} // namespace tesk
