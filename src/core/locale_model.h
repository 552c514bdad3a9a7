#pragma once

#include "core/completer.h"
#include "core/json.h"
#include "core/localisation.h"

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

// Where the remote translations come from. The request layer provides the real source (the
// translations endpoint and its refresh bookkeeping); tests hand in their own.
class RemoteTranslationSource {
public:
    virtual ~RemoteTranslationSource() = default;
    // Whether the remote texts of `language` are due; a source without bookkeeping says yes.
    virtual bool needsRefresh(const QString& language);
    // The "translation" loading flag of the bookkeeping.
    virtual void setLoading(bool loading);
    virtual void markRefreshed(const QString& language);
    // The remote texts of `language`; throws on failure.
    virtual QCoro::Task<TextMap> fetch(QString language) = 0;
};

class LocaleModel;

// Where the FAQ and the top sites of the model's current language come from. The content layer
// registers the real loader; without one nothing loads. Each call checks the refresh rule itself,
// fills the model's map of the language, notifies its listeners after a successful load, and
// hands a failure to handleLocaleModelError.
class LocaleContentLoader {
public:
    virtual ~LocaleContentLoader() = default;
    virtual QCoro::Task<> loadFaq(QPointer<LocaleModel> model, bool force) = 0;
    virtual QCoro::Task<> loadTopSites(QPointer<LocaleModel> model, bool force) = 0;
};

// The source every model uses unless it was given its own.
void setDefaultRemoteTranslationSource(std::shared_ptr<RemoteTranslationSource> source);
std::shared_ptr<RemoteTranslationSource> defaultRemoteTranslationSource();

// The localisation notifier: the current language, the built-in texts with the remote texts
// merged over them, the app-name keys, and the per-language FAQ and top sites.
class LocaleModel : public QObject {
    Q_OBJECT
public:
    // The model as a start creates it: the language from the preference "langCode", else from
    // the platform's locale; both built-in files loaded.
    static std::unique_ptr<LocaleModel> create();

    LocaleModel(const std::optional<QString>& storedLanguage, const QString& platformLocaleName,
                QObject* parent = nullptr);

    // "en" or "zh_hans".
    const QString& languageCode() const { return language_; }
    // The texts translate() reads: built-in files with the remote texts merged over them.
    const TranslationTable& translations() const { return translations_; }
    const TranslationTable& remoteTranslations() const { return remote_; }

    QString translate(const QString& key, std::optional<QString> fallback = std::nullopt,
                      const Placeholders& parameters = {}, const TranslationTable* data = nullptr,
                      std::optional<QString> language = std::nullopt) const;
    QString translateFirst(const QStringList& keys, std::optional<QString> fallback = std::nullopt,
                           const Placeholders& parameters = {},
                           const TranslationTable* data = nullptr) const;

    // "app_name_" + the start source, "app_name_" + each "|"-part of it, then "app_name_tesk";
    // each once, in that order. Built on first use, once the start source is settled.
    const QStringList& appNameKeys() const;
    // The app's name in the current language; a translation of an app-name key overrides the
    // built-in name.
    QString appDisplayName() const;
    // The current language as a locale ("zh_hans" is Chinese in simplified script).
    QLocale currentLocale() const;

    // Sets the code and publishes it (analytics property and log attribute "lang_code").
    void setLanguageCode(const QString& code);
    // The user's language change: a code that is current or not supported does nothing.
    // `callback` runs with the new code before the listeners hear of it.
    void setLanguage(const QString& code, std::function<void(const QString&)> callback =
                                              std::function<void(const QString&)>());

    // Fetches the remote texts of `language` (default the current one) and merges them over the
    // built-in ones. Never throws: a failure keeps the texts already held and goes to
    // handleLocaleModelError. The first call, whatever its outcome, completes firstLoad().
    QCoro::Task<> fetchTranslations(std::optional<QString> language = std::nullopt);
    // Completed once the first fetchTranslations has ended.
    Completer<> firstLoad() const { return firstLoad_; }

    // Takes a built-in file of `language`: its texts, with the entries already held (remote
    // ones) kept over them. Text that is no JSON object gives an empty file.
    void mergeBuiltInTranslations(const QString& language, const QByteArray& fileText);

    void setRemoteTranslationSource(std::shared_ptr<RemoteTranslationSource> source);

    // Language code to ordered map of category to list of entries, filled by the web contents.
    Json topSitesByLanguage = Json::object();
    Json faqByLanguage = Json::object();
    // The current language's categories; an empty map when none are loaded.
    Json currentTopSiteCategories() const;
    Json currentFaqCategories() const;
    // The current language's FAQ and top sites, through the registered LocaleContentLoader;
    // `force` fetches again whatever the refresh rule says (a manual reload). Never throws.
    QCoro::Task<> loadFaq(bool force = false);
    QCoro::Task<> loadTopSites(bool force = false);

    void notifyListeners() { emit changed(); }

signals:
    // The language or its texts changed: listening screens rebuild.
    void changed();
    // The window title (appDisplayName) and the tray menu should follow the texts.
    void displayTextsChanged();
    // The user switched the language. The remote configuration (maximum age 60 seconds,
    // re-applying a fresh cached copy, then notifying) and the region names of the nodes follow
    // it; their owners connect here.
    void languageSwitched(const QString& code);

private:
    std::shared_ptr<RemoteTranslationSource> source() const;
    // The fetch outlives nothing: a model that goes while its texts are on the way takes none.
    static QCoro::Task<> fetchTranslationsFor(QPointer<LocaleModel> self, QString code);
    void loadBuiltInFiles();

    QString language_ = QStringLiteral("en");
    TranslationTable remote_;
    TranslationTable translations_;
    mutable std::optional<QStringList> appNameKeys_;
    std::shared_ptr<RemoteTranslationSource> source_;
    Completer<> firstLoad_;
};

// The built-in name of the app in `language`: "Tesk" in English, the setting "appNameZhHans" in
// Chinese; none for any other code.
std::optional<QString> builtInAppName(const QString& language);

} // namespace tesk
