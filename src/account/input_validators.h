#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesk {

// The account forms' input tests. Each is driven by a pattern of the remote configuration with a
// built-in default, so the service can change the accepted forms without a new client. A key
// that is absent or null takes the default; a pattern that is empty, or that does not compile
// (logged once per pattern), disables its test.

// Whether the invalid-input pattern ("invalid_input_regex") matches anywhere in `text`.
bool containsInvalidInput(const QString& text);
// `text` with every match of the formatting pattern ("phone_formatting_regex") removed: with the
// default, a leading country code 86 and then every non-digit, leaving the national digits.
QString normalizePhoneDigits(const QString& text);
// Whether the phone pattern ("phone_regex") matches; false for none or an empty text.
bool isPhoneNumber(const std::optional<QString>& text);
// Whether the e-mail pattern ("email_regex") matches; false for none or an empty text.
bool isEmailAddress(const std::optional<QString>& text);
// The mail-domain endings the forms offer for completion, each beginning with "@": the remote
// "email_whitelist" (a "|"-list, optionally written "@(a|b)") without repeats, else the built-in
// list.
QStringList emailDomainSuggestions();

// How an account text is sent: a phone number as the remote "phone_prepend" (default "86")
// followed by its national digits with the type word "phone"; anything else unchanged with the
// type word "email".
struct AccountForm {
    QString account;
    QString typeWord;
};
AccountForm accountForm(const QString& account);

// The account and password limits of every account request, in characters, inclusive.
inline constexpr int kMinInputLength = 6;
inline constexpr int kMaxInputLength = 32;
bool hasInputLength(const QString& text);

} // namespace tesk
