/*
 * Keeps the texts of each language and switches between languages. Built-in files are loaded when
 * the model is constructed; remote texts arrive later through a RemoteTranslationSource and are
 * merged over them, and translate reads the merged table. A switch publishes the new code, stores
 * it, notifies listeners and then starts a fetch, whose answer brings a second notification.
 * Fetches hold the model by QPointer and check it after waiting, because it may be destroyed
 * meanwhile. The FAQ and top sites are filled by a separately registered loader.
 */
#include "core/locale_model.h"

#include "core/app_globals.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/stored_keys.h"

#include <QFile>

namespace tesk {
namespace {

// Gives the slot a type of its own under which the registry can hold it.
struct DefaultTranslationSource {
    std::shared_ptr<RemoteTranslationSource> source;
};
std::shared_ptr<RemoteTranslationSource>& defaultSourceSlot() {
    return registry().instance<DefaultTranslationSource>().source;
}

QString builtInFilePath(const QString& language) {
    return QStringLiteral(":/assets/l10n/") + language + QStringLiteral(".json");
}

// Every value taken as text: strings as they are, other values as their JSON text.
TextMap textMapOf(const Json& object) {
    TextMap map;
    if (!object.is_object())
        return map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Json& value = it.value();
        // A null entry keeps its key with an empty text, so translate returns that empty text and
        // not the fallback.
        QString text;
        if (value.is_string())
            text = fromStd(value.get<std::string>());
        else if (!value.is_null())
            text = fromStd(value.dump());
        map.insert(fromStd(it.key()), text);
    }
    return map;
}

// On a shared key the source wins; keys found only in the target stay.
void copyOver(TextMap& target, const TextMap& source) {
    for (auto it = source.constBegin(); it != source.constEnd(); ++it)
        target.insert(it.key(), it.value());
}

} // namespace

bool RemoteTranslationSource::needsRefresh(const QString&) {
    return true;
}

void RemoteTranslationSource::setLoading(bool) {}

void RemoteTranslationSource::markRefreshed(const QString&) {}

void setDefaultRemoteTranslationSource(std::shared_ptr<RemoteTranslationSource> source) {
    defaultSourceSlot() = std::move(source);
}

std::shared_ptr<RemoteTranslationSource> defaultRemoteTranslationSource() {
    return defaultSourceSlot();
}

std::optional<QString> builtInAppName(const QString& language) {
    if (language == QLatin1String("en"))
        return QStringLiteral("Tesk");
    if (language == QLatin1String("zh_hans"))
        return settings().text("appNameZhHans", QStringLiteral("Tesk"));
    return std::nullopt;
}

std::unique_ptr<LocaleModel> LocaleModel::create() {
    std::optional<QString> stored;
    // A stored value of another type counts as no choice, so the platform's locale decides.
    try {
        stored = currentPreferences()->getStringPreference(keys::langCode);
    } catch (const PreferenceTypeError&) {
    }
    return std::make_unique<LocaleModel>(stored, QLocale::system().name());
}

LocaleModel::LocaleModel(const std::optional<QString>& storedLanguage,
                         const QString& platformLocaleName, QObject* parent)
    : QObject(parent) {
    const QString code = chooseLanguage(storedLanguage, platformLocaleName);
    beforeGlobalParametersChange();
    setLanguageCode(code);
    afterGlobalParametersChange();
    appGlobals().currentLanguage = code;
    // No listener can be connected to this model yet, so the signals raised while the files are
    // merged reach nobody.
    loadBuiltInFiles();
}

void LocaleModel::loadBuiltInFiles() {
    for (const QString& language : supportedLanguages()) {
        QFile file(builtInFilePath(language));
        // A file that cannot be opened leaves its language without built-in texts; the others
        // still load.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        mergeBuiltInTranslations(language, file.readAll());
    }
}

void LocaleModel::mergeBuiltInTranslations(const QString& language, const QByteArray& fileText) {
    try {
        TextMap merged = textMapOf(parseJson(fileText).value_or(Json::object()));
        // The held entries are copied over the file's, not the other way round, so remote texts
        // that came first survive. A file with a=1, b=2 and a held b=3 give a=1, b=3.
        copyOver(merged, translations_.value(language));
        translations_.insert(language, merged);
        if (language == language_) {
            emit displayTextsChanged();
            emit changed();
        }
    } catch (...) {
        // A damaged built-in file must not stop the client: the keys themselves show instead.
    }
}

// Looks for the text in the table, then takes the fallback, then the key itself. Placeholders are
// filled in a text or a key, but a fallback is returned as it stands. Another language's text is
// not tried.
QString LocaleModel::translate(const QString& key, std::optional<QString> fallback,
                               const Placeholders& parameters, const TranslationTable* data,
                               std::optional<QString> language) const {
    const TranslationTable& table = data ? *data : translations_;
    const auto texts = table.constFind(language.value_or(language_));
    if (texts != table.constEnd()) {
        const auto text = texts->constFind(key);
        if (text != texts->constEnd())
            return fillPlaceholders(*text, parameters);
    }
    if (fallback)
        return *fallback;
    return fillPlaceholders(key, parameters);
}

QString LocaleModel::translateFirst(const QStringList& keys, std::optional<QString> fallback,
                                    const Placeholders& parameters,
                                    const TranslationTable* data) const {
    const TranslationTable& table = data ? *data : translations_;
    const auto texts = table.constFind(language_);
    if (texts != table.constEnd()) {
        for (const QString& key : keys) {
            // Presence is tested before translate is called, because translate would return the
            // fallback for the first missing key and the later keys would go unread.
            if (texts->contains(key))
                return translate(key, fallback, parameters, data);
        }
    }
    if (fallback)
        return *fallback;
    return keys.isEmpty() ? QStringLiteral("") : keys.last();
}

// The start source "a|b" gives app_name_a|b, app_name_a, app_name_b and app_name_tesk. With no bar
// the whole and its only part are the same key, which is added once. The list is kept after the
// first call, so a later change of the start source has no effect on it.
const QStringList& LocaleModel::appNameKeys() const {
    if (!appNameKeys_) {
        const QString source = appGlobals().startSource;
        QStringList keys;
        auto add = [&keys](const QString& key) {
            if (!keys.contains(key))
                keys.append(key);
        };
        add(QStringLiteral("app_name_") + source);
        for (const QString& part : source.split(u'|'))
            add(QStringLiteral("app_name_") + part);
        add(QStringLiteral("app_name_tesk"));
        appNameKeys_ = keys;
    }
    return *appNameKeys_;
}

QString LocaleModel::appDisplayName() const {
    // This name is only the fallback for the app-name keys. The "app_name" text counts just for a
    // language without a built-in name.
    const QString name = builtInAppName(language_).value_or(translate(QStringLiteral("app_name")));
    return translateFirst(appNameKeys(), name);
}

QLocale LocaleModel::currentLocale() const {
    const QStringList parts = language_.split(u'_');
    if (parts.size() > 1 && parts.at(0) == QLatin1String("zh") &&
        parts.at(1) == QLatin1String("hans"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    const QLocale locale(parts.value(0));
    // QLocale gives the C locale for a code it does not know; English stands in for it.
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English);
    return locale;
}

void LocaleModel::setLanguageCode(const QString& code) {
    auto analytics = registry().get<AnalyticsService>();
    // An unchanged code is skipped only once analytics already holds it. The model starts with
    // "en", so without the second test an English start would not be published.
    if (code == language_ && analytics && analytics->userProperties().contains("lang_code"))
        return;
    language_ = code;
    if (analytics)
        detach(analytics->setUserProperty(QStringLiteral("lang_code"), code));
    setLogAttributes(Json{{"lang_code", toStd(code)}});
}

void LocaleModel::setLanguage(const QString& code, std::function<void(const QString&)> callback) {
    if (code == language_ || !isSupportedLanguage(code))
        return;
    beforeGlobalParametersChange();
    setLanguageCode(code);
    appGlobals().currentLanguage = code;
    // The write is not waited for; the switch goes on at once.
    detach(currentPreferences()->setPreference(keys::langCode, toStd(code)));
    afterGlobalParametersChange();

    // The title and tray signal goes out before the callback, and changed() after it.
    emit displayTextsChanged();
    if (callback)
        callback(code);
    emit changed();

    // Until the answer arrives the screens show the texts already held; the fetch then notifies
    // again by itself.
    detach(fetchTranslations(code));
    emit languageSwitched(code);
}

QCoro::Task<> LocaleModel::fetchTranslations(std::optional<QString> language) {
    return fetchTranslationsFor(QPointer<LocaleModel>(this), language.value_or(language_));
}

// Static, with the model passed as a QPointer, so that after the wait nothing is reached through a
// dangling `this`.
QCoro::Task<> LocaleModel::fetchTranslationsFor(QPointer<LocaleModel> self, QString code) {
    // Copied before the wait, so that those waiting for the first load can be released even when
    // the model is gone.
    Completer<> firstLoad = self->firstLoad_;
    auto from = self->source();
    if (from && from->needsRefresh(code)) {
        try {
            from->setLoading(true);
            TextMap answer = co_await from->fetch(code);
            from->markRefreshed(code);
            // The model may have been destroyed during the fetch. The loading flag must still be
            // cleared, since the source can outlive the model.
            if (!self) {
                from->setLoading(false);
                firstLoad.complete();
                co_return;
            }
            self->remote_.insert(code, answer);
            // Remote texts go over the held ones, so a key missing from the answer keeps its
            // earlier text.
            TextMap merged = self->translations_.value(code);
            copyOver(merged, answer);
            self->translations_.insert(code, merged);
            emit self->displayTextsChanged();
            from->setLoading(false);
            // Checked again because a listener of displayTextsChanged may have destroyed the
            // model.
            if (self)
                emit self->changed();
        } catch (...) {
            // When fetch throws, the tables are untouched and the language is not marked as
            // refreshed.
            from->setLoading(false);
            handleLocaleModelError(std::current_exception());
        }
    }
    // Also reached when there is no source or no refresh is due, so waiters are released then too.
    // After a successful fetch the merged texts are already in place.
    firstLoad.complete();
}

void LocaleModel::setRemoteTranslationSource(std::shared_ptr<RemoteTranslationSource> source) {
    source_ = std::move(source);
}

std::shared_ptr<RemoteTranslationSource> LocaleModel::source() const {
    // The default is looked up at each call, so one registered after the model was built is still
    // found.
    return source_ ? source_ : defaultRemoteTranslationSource();
}

Json LocaleModel::currentTopSiteCategories() const {
    auto it = topSitesByLanguage.find(toStd(language_));
    if (it == topSitesByLanguage.end() || !it->is_object())
        return Json::object();
    return *it;
}

Json LocaleModel::currentFaqCategories() const {
    auto it = faqByLanguage.find(toStd(language_));
    if (it == faqByLanguage.end() || !it->is_object())
        return Json::object();
    return *it;
}

QCoro::Task<> LocaleModel::loadFaq(bool force) {
    // The loader stays alive while it works, even when another is registered meanwhile.
    if (auto loader = registry().get<LocaleContentLoader>())
        co_await loader->loadFaq(QPointer<LocaleModel>(this), force);
}

QCoro::Task<> LocaleModel::loadTopSites(bool force) {
    if (auto loader = registry().get<LocaleContentLoader>())
        co_await loader->loadTopSites(QPointer<LocaleModel>(this), force);
}

} // namespace tesk
