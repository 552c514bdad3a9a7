#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

class QObject;

namespace tesk {

class LocaleModel;

// Key to text.
using TextMap = QHash<QString, QString>;
// Language code to key to text.
using TranslationTable = QHash<QString, TextMap>;
// Placeholder name to value.
using Placeholders = QHash<QString, QString>;

// The languages the client speaks.
inline const QStringList& supportedLanguages() {
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("zh_hans")};
    return codes;
}
bool isSupportedLanguage(const QString& code);

// The language a start picks: `stored` (the preference "langCode") when it is a supported code,
// else one derived from the platform's locale name ("zh", "zh_CN", "zh-Hans" give "zh_hans";
// other languages give "en").
QString chooseLanguage(const std::optional<QString>& stored, const QString& platformLocaleName);

// The text of `key` in the current language of the process's model, with its placeholders
// filled. A key the language lacks gives `fallback` unchanged when one is given (an empty one
// counts), else the key itself with its placeholders filled. With `data`, the lookup uses that
// table instead of the translations; with `language`, that language instead of the current one.
QString translate(const QString& key, std::optional<QString> fallback = std::nullopt,
                  const Placeholders& parameters = {}, const TranslationTable* data = nullptr,
                  std::optional<QString> language = std::nullopt);

// The translation of the first key the current language holds; when none does, `fallback` when
// given, else the last key itself ("" for an empty list).
QString translateFirst(const QStringList& keys, std::optional<QString> fallback = std::nullopt,
                       const Placeholders& parameters = {}, const TranslationTable* data = nullptr);

// Replaces every "{{name}}" whose name the app's values or `parameters` know (the caller's value
// wins); unknown names stay as written. A null text stays null.
QString fillPlaceholders(const QString& text, const Placeholders& parameters = {});

// The LocaleModel of a screen context; every context, and no context at all, shares the
// process's one model, created and initialised on first use.
LocaleModel* localeModelOf(const QObject* context = nullptr);
// Replaces the process's model (tests, and a background run's own copy); none forgets it, so
// the next lookup creates a fresh one.
void installLocaleModel(std::unique_ptr<LocaleModel> model);

// The localisation's error handler: the reason is the error's message, or the translated
// "unexpected_error". The exact reasons "invalid token" and "invalid user" go to the session
// handler; everything else is dropped.
void handleLocaleModelError(std::exception_ptr error);

// The lower-case part of a region code before its first "_" ("" for an empty code); with
// `mapTaiwan`, "tw" gives "cn".
QString countryCodeOfRegion(const QString& regionCode, bool mapTaiwan = false);

} // namespace tesk
