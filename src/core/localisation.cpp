/*
 * Chooses the display language and turns keys into text. Lookups go to one LocaleModel for the
 * whole process, which sits in a registry slot and is created by the first call that needs it.
 * Filling placeholders needs no model: it merges the app's current values with the caller's and
 * substitutes them in one pass. The error handler translates a default reason and passes two
 * particular reasons on to the session source.
 */
#include "core/localisation.h"

#include "core/app_globals.h"
#include "core/device_identity.h"
#include "core/error_message.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/session_source.h"

#include <QRegularExpression>

namespace tesk {
namespace {

struct InstalledLocaleModel {
    std::unique_ptr<LocaleModel> model;
};
std::unique_ptr<LocaleModel>& modelSlot() {
    return registry().instance<InstalledLocaleModel>().model;
}

// The app's own placeholder values; a caller's parameters are laid over them.
Placeholders appPlaceholderValues() {
    auto& globals = appGlobals();
    // Read anew on each call, so a text filled after a sign-in shows the new session. With no
    // session, token, name and uid are present but empty: their placeholders disappear instead of
    // staying as written.
    const std::optional<SessionFacts> user = currentSession();
    return {
        {QStringLiteral("app"), globals.appWord()},
        {QStringLiteral("source"), QStringLiteral("tesk")},
        {QStringLiteral("clipboardSource"), globals.startSource},
        {QStringLiteral("channel"), globals.appChannel()},
        {QStringLiteral("platform"), QStringLiteral("windows")},
        {QStringLiteral("device"), deviceIdentity().deviceId},
        {QStringLiteral("osVersion"), globals.osVersionText()},
        {QStringLiteral("lang"), globals.currentLanguage},
        {QStringLiteral("bundleID"), globals.bundleId()},
        {QStringLiteral("version"), globals.appVersion()},
        {QStringLiteral("build"), globals.buildNumber()},
        {QStringLiteral("officialWeb"), jsonString(globals.remoteConfig, "official_web_domain")},
        {QStringLiteral("token"), user ? user->token : QString()},
        {QStringLiteral("name"), user ? user->name : QString()},
        {QStringLiteral("uid"), user ? user->uid : QString()},
    };
}

// Two or more opening braces, the shortest run of anything but a line break, two or more
// closing braces.
const QRegularExpression& placeholderPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{{2,}.*?\\}{2,}"));
    return pattern;
}

} // namespace

bool isSupportedLanguage(const QString& code) {
    return supportedLanguages().contains(code);
}

QString chooseLanguage(const std::optional<QString>& stored, const QString& platformLocaleName) {
    if (stored && isSupportedLanguage(*stored))
        return *stored;
    // POSIX names carry an encoding and a modifier ("zh_CN.UTF-8@pinyin"); BCP 47 names use "-".
    QString name = platformLocaleName;
    // The second cut serves names with a modifier but no encoding: "sr_RS@latin" has no dot and
    // becomes "sr_RS".
    name = name.section(u'.', 0, 0).section(u'@', 0, 0);
    name.replace(u'-', u'_');
    const QStringList parts = name.split(u'_');
    QString first = parts.value(0).toLower();
    if (isSupportedLanguage(first))
        return first;
    if (first == QLatin1String("zh")) {
        // "zh-Hans-CN" arrives as zh, Hans, CN and gives "zh_hans"; "zh_TW" gives "zh_tw", which
        // is not supported, so it falls through to "zh_hans".
        if (parts.size() > 1) {
            QString candidate = QStringLiteral("zh_") + parts.at(1).toLower();
            if (isSupportedLanguage(candidate))
                return candidate;
        }
        return QStringLiteral("zh_hans");
    }
    return QStringLiteral("en");
}

QString translate(const QString& key, std::optional<QString> fallback,
                  const Placeholders& parameters, const TranslationTable* data,
                  std::optional<QString> language) {
    return localeModelOf()->translate(key, std::move(fallback), parameters, data,
                                      std::move(language));
}

QString translateFirst(const QStringList& keys, std::optional<QString> fallback,
                       const Placeholders& parameters, const TranslationTable* data) {
    return localeModelOf()->translateFirst(keys, std::move(fallback), parameters, data);
}

QString fillPlaceholders(const QString& text, const Placeholders& parameters) {
    // Leaves before the app's values are gathered, and hands a null text back as null.
    if (!text.contains(QLatin1String("{{")))
        return text;
    Placeholders values = appPlaceholderValues();
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        values.insert(it.key(), it.value());

    QString result;
    result.reserve(text.size());
    qsizetype done = 0;
    auto matches = placeholderPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString whole = match.captured(0);
        // Takes exactly two characters off each end, whatever the number of braces: "{{name}}"
        // looks up "name", while "{{{name}}}" looks up "{name}". Blanks inside the braces count as
        // part of the name.
        const QString name = whole.mid(2, whole.size() - 4);
        result += QStringView(text).mid(done, match.capturedStart(0) - done);
        auto value = values.constFind(name);
        // An inserted value is not scanned again, so one that contains "{{uid}}" appears
        // literally.
        result += value != values.constEnd() ? *value : whole;
        done = match.capturedEnd(0);
    }
    result += QStringView(text).mid(done);
    return result;
}

LocaleModel* localeModelOf(const QObject*) {
    auto& slot = modelSlot();
    if (!slot)
        slot = LocaleModel::create();
    // The slot keeps ownership; the pointer is good until installLocaleModel replaces the model.
    return slot.get();
}

void installLocaleModel(std::unique_ptr<LocaleModel> model) {
    modelSlot() = std::move(model);
}

void handleLocaleModelError(std::exception_ptr error) {
    // The argument of value_or is evaluated in any case, so translate runs, and may create the
    // model, even when the error has its own message.
    const QString reason =
        errorMessageOf(error).value_or(translate(QStringLiteral("unexpected_error")));
    logDebug(QStringLiteral("translations: ") + reason);
    if (reason != QLatin1String("invalid token") && reason != QLatin1String("invalid user"))
        return;
    if (auto source = registry().get<SessionSource>())
        source->rejectSession(reason);
}

QString countryCodeOfRegion(const QString& regionCode, bool mapTaiwan) {
    // Lower-casing comes before the comparison, so "TW_1" also counts as "tw".
    QString country = regionCode.section(u'_', 0, 0).toLower();
    if (mapTaiwan && country == QLatin1String("tw"))
        return QStringLiteral("cn");
    return country;
}

} // namespace tesk
