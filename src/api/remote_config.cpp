/*
 * Fetches the remote configuration, keeps a stored copy, puts it in force and renews it on a
 * timer. A refresh asks the bookkeeping whether a fetch is due, requests the answer, stores it,
 * marks the fetch and then applies it. Applying fills the shared globals and state first and runs
 * the dependent steps afterwards, ending with the schedule of the next refresh, the announcement
 * and the notifications. The timer tick and a newer reply both lead back into the same refresh,
 * where the "config" loading flag makes a forced refresh give way to a running fetch.
 */
#include "api/remote_config.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_content.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/flags.h"
#include "core/internet_test_settings.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/screen_presence.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace tesk {
namespace {

const QString kConfigKey = QStringLiteral("config");

// A process with a plain QCoreApplication, or none at all, fails the cast and counts as not
// active, so the GUI application state is asked only where there is one.
bool appResumed() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// The main worker's refresh check. The timer goes with the check, or earlier with the
// application object it was made under.
struct ConfigRefreshCheck {
    QPointer<QTimer> timer;
    std::chrono::milliseconds period{60000};

    ConfigRefreshCheck() = default;
    ConfigRefreshCheck(const ConfigRefreshCheck&) = delete;
    ConfigRefreshCheck& operator=(const ConfigRefreshCheck&) = delete;
    // The QPointer is null once the application object has deleted its child timer, so the timer
    // is not deleted twice.
    ~ConfigRefreshCheck() { delete timer.data(); }
};

// Gives a reference, so that startConfigRefreshTimer can place the timer it makes in the check
// kept by the registry.
QPointer<QTimer>& refreshTimer() {
    return registry().instance<ConfigRefreshCheck>().timer;
}

std::chrono::milliseconds& checkPeriod() {
    return registry().instance<ConfigRefreshCheck>().period;
}

// The registry of the ads announces the ads it loaded itself.
QCoro::Task<> loadAds(QString language) {
    auto content = registry().get<RemoteContent>();
    if (!content)
        co_return;
    co_await content->loadAds(language);
}

} // namespace

QString utcTimeText(const QDateTime& time) {
    // The "Z" is only appended as text, so the time must be converted to UTC first: 14:05:00.250
    // at UTC+2 ends up as "12:05:00.250Z".
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

QCoro::Task<Json> requestRemoteConfig(std::shared_ptr<ApiClient> client, QString host,
                                      std::optional<bool> useCache, QString state) {
    Json params = Json{{"active", appResumed()}};
    if (!state.isEmpty())
        params["state"] = toStd(state);
    // A host given by the caller brings its own API mode to the choice of the path; an empty host
    // passes no mode.
    const std::optional<QString> mode =
        host.isEmpty() ? std::nullopt : std::optional<QString>(apiModeForHost(host));
    const QString path =
        choosePath(QStringLiteral("/api/v3/configurations"),
                   QStringLiteral("/light/dispatch/v2?cmd=const"), std::nullopt, mode);
    RequestOptions options;
    options.params = std::move(params);
    if (!host.isEmpty()) {
        // The reply check compares the host with the active list: make sure it exists.
        activeHostList();
        options.host = host;
    }
    ReplyMap reply = co_await sendApiRequest(client, host + path, std::move(options));
    if (!reply.hasError()) {
        // Success needs an object whose "status" is "ok". Anything else throws with the "reason"
        // of the reply, before the stored answer is considered.
        const Json& data = reply.data();
        if (data.is_object() && data.contains("status") && data["status"] == "ok")
            co_return data;
        throw ServerReasonException(jsonText(data, "reason"));
    }
    auto& environment = apiEnvironment();
    // With no explicit choice, a chosen host means no fallback and a missing one allows it. A
    // stored value that is absent or no object leads on to the exception below.
    if (useCache.value_or(!environment.hostChosen)) {
        const std::optional<Json> stored = co_await secureReadJson(keys::serverConfig);
        if (stored && stored->is_object())
            co_return *stored;
    }
    // With no answer from either source the API version returns to "3"; the mode is recomputed
    // after that, in the same order as in applyRemoteConfig.
    environment.apiVersion = QStringLiteral("3");
    environment.recomputeApiMode();
    throw ApiException(reply);
}

QCoro::Task<ConfigRefreshOutcome> refreshRemoteConfig(ConfigRefreshOptions options) {
    remoteConfigState().configurationUsed = true;
    // A copy, because the current language can change during the waits below. The answer is
    // marked, kept and applied under this one, and the comparison after applying detects the
    // change.
    const QString language = appGlobals().currentLanguage;
    auto client = hostLayerClient();
    bool needed = false;
    if (options.force) {
        needed = !isLoading(*client, kConfigKey);
    } else {
        RefreshQuery query;
        query.maxAge = options.maxAge;
        query.scope = language;
        needed = needsRefresh(*client, kConfigKey, query);
    }

    auto& state = remoteConfigState();
    if (needed) {
        bool again = false;
        try {
            setLoading(*client, kConfigKey, true);
            Json answer = co_await requestRemoteConfig(client, options.host.value_or(QString()),
                                                       options.useCache, options.state);
            // Not waited for, so slow storage does not delay applying. This is the copy
            // requestRemoteConfig falls back to.
            detach(secureWrite(toJsonText(answer), keys::serverConfig));
            RefreshMark mark;
            mark.scope = language;
            // Must come before applying: scheduleNextConfigRefresh, which runs from there, reads
            // this fetch time to work out "nextConfig".
            markRefreshed(*client, kConfigKey, mark);
            state.configAnswers.insert(language, answer);
            co_await applyRemoteConfig(answer, options.waitForNotifications, language);
            setLoading(*client, kConfigKey, false);
            // The language changed while the fetch ran. The flag is already off at this point, so
            // the follow-up refresh does not meet the flag of this one.
            again = appGlobals().currentLanguage != language;
        } catch (...) {
            // A flag left on after a failure would block each later forced refresh.
            setLoading(*client, kConfigKey, false);
            co_return ConfigRefreshOutcome{std::current_exception()};
        }
        if (again) {
            // Neither force nor maxAge is carried over, so the bookkeeping of the new language
            // decides. If a fetch began in "en" and the user switched to "fa", the second pass
            // asks whether "fa" is due.
            ConfigRefreshOptions next;
            next.host = options.host;
            next.state = options.state;
            next.waitForNotifications = options.waitForNotifications;
            next.useCache = options.useCache;
            co_return co_await refreshRemoteConfig(std::move(next));
        }
    } else if (options.reapplyCached && state.configAnswers.contains(language)) {
        try {
            co_await applyRemoteConfig(state.configAnswers.value(language),
                                       options.waitForNotifications, language);
        } catch (...) {
            co_return ConfigRefreshOutcome{std::current_exception()};
        }
    }
    co_return ConfigRefreshOutcome{};
}

QCoro::Task<> applyRemoteConfig(Json answer, bool waitForNotifications,
                                std::optional<QString> language) {
    remoteConfigState().configurationUsed = true;
    auto& globals = appGlobals();
    auto& state = remoteConfigState();
    auto& environment = apiEnvironment();
    auto content = registry().get<RemoteContent>();
    const QString lang = language.value_or(globals.currentLanguage);
    // An answer that is no object counts as an empty one, and so do the parts below when they have
    // the wrong type. The lookups that follow can therefore rely on objects.
    if (!answer.is_object())
        answer = Json::object();
    const Json constants =
        answer.contains("const") && answer["const"].is_object() ? answer["const"] : Json::object();

    // The configuration map.
    Json source = Json::object();
    if (answer.contains("config") && answer["config"].is_object())
        source = answer["config"];
    else if (constants.contains("kv") && constants["kv"].is_object())
        source = constants["kv"];
    Json config = normaliseConfigMap(source);
    // Set after normalising, so it replaces an entry of the same name sent by the server.
    config["currentLang"] = toStd(lang);
    // The new map has to be in force before the version, switches, limits and schedule below are
    // worked out.
    globals.remoteConfig = std::move(config);

    // The update information keeps the local "isUpdating".
    bool updating = false;
    if (globals.updateInfo.is_object() && globals.updateInfo.contains("isUpdating"))
        updating = parseFlag(globals.updateInfo["isUpdating"]);
    // Starts from the local flag alone, so other entries of the previous update information are
    // dropped. The server's entries are copied over it: a local true becomes false if the server
    // itself sends "isUpdating" as false.
    Json update = Json{{"isUpdating", updating}};
    if (constants.contains("update") && constants["update"].is_object()) {
        for (auto it = constants["update"].begin(); it != constants["update"].end(); ++it)
            update[it.key()] = it.value();
    }
    globals.updateInfo = std::move(update);

    environment.apiVersion = remoteConfigValue("api_version").value_or(QStringLiteral("3"));
    environment.recomputeApiMode();

    state.appReviewSwitch = isRemoteStatusOn("app_review_switch");
    state.couponsEnabled = parseFlag(remoteConfigValue("enable_coupon").value_or(QString()));
    state.officialWebDomain = remoteConfigValue("official_web_domain").value_or(QString());
    state.popupDisplayLimit = remoteConfigInt("popup_display_limit", 3);

    applyInternetTestConfig();
    detach(configureRemoteLogAgent());
    if (auto menus = registry().get<MenuContent>())
        menus->reloadMenus();

    // An error here is only logged, so the remaining steps still run. The final true clears the
    // known times first, which lets this answer replace a later time with an earlier one.
    try {
        recordLastModified(*hostLayerClient(),
                           answer.contains("last_modified") ? answer["last_modified"] : Json(),
                           true);
    } catch (...) {
        logDebug(QStringLiteral("Configuration times: ") + describeError(std::current_exception()));
    }

    // These loads need a screen and a chosen host. They run without being waited for and use the
    // language of this answer, which need not be the current one any more.
    if (hasScreen() && environment.hostChosen) {
        LocaleModel* model = localeModelOf();
        detach(model->fetchTranslations(lang));
        detach(loadAds(lang));
        if (auto regions = registry().get<CountryAndRegions>())
            detach(regions->loadRegionNames(lang));
        if (content)
            detach(content->loadTours(lang));
    }

    applyHubConfig();
    scheduleNextConfigRefresh();
    emit remoteConfigNotifier().applied();

    // A QCoro task starts running as soon as it is made. Keeping it here and waiting only at the
    // end lets the failed ad units be cleared before the notifications are done.
    std::optional<QCoro::Task<>> notifications;
    if (auto notices = registry().get<RemoteNotifications>()) {
        if (waitForNotifications)
            notifications.emplace(notices->showRemoteNotifications());
        else
            detach(notices->showRemoteNotifications());
    }
    if (content)
        content->clearFailedAdUnits();
    if (notifications)
        co_await std::move(*notifications);
}

RemoteConfigNotifier& remoteConfigNotifier() {
    return registry().instance<RemoteConfigNotifier>();
}

void applyInternetTestConfig() {
    // A missing entry reads as "{}", which switches the test off and empties its domains. Only
    // text that does not decode to an object leaves the previous settings alone.
    const std::optional<Json> decoded =
        parseJson(remoteConfigValue("internet_test_status").value_or(QStringLiteral("{}")));
    if (!decoded || !decoded->is_object())
        return;
    InternetTestSettings next;
    if (const Json* domains = jsonAt(*decoded, {"domains"}))
        next.domains = jsonTexts(*domains);
    // Needs the domains read above: a true "status" with an empty domain list still gives a
    // disabled test.
    next.enabled =
        decoded->contains("status") && parseFlag((*decoded)["status"]) && !next.domains.isEmpty();
    next.disconnectOnFailure =
        decoded->contains("on_fail_action") && (*decoded)["on_fail_action"] == "disconnect";
    internetTestSettings() = std::move(next);
}

QCoro::Task<> configureRemoteLogAgent() {
    // Handled before the token, because an unchanged token ends the method early while the
    // switches may still have changed.
    const std::optional<Json> switches =
        parseJson(remoteConfigValue("new_relic_log_events").value_or(QStringLiteral("{}")));
    if (switches && switches->is_object())
        setReportSwitches(*switches);

    try {
        // A missing entry reads as "{}", which is not empty and yields an empty platform token
        // further down; an entry that is present but empty stops at the check below.
        const QString token = remoteConfigValue("new_relic_token").value_or(QStringLiteral("{}"));
        const std::optional<QString> stored = co_await secureRead(keys::reportingToken);
        if (token.isEmpty() || (stored && *stored == token))
            co_return;
        // The whole text is stored, not just the platform's part, because the next run compares
        // the whole text.
        co_await secureWrite(token, keys::reportingToken);
        const std::optional<Json> decoded = parseJson(token);
        QString platformToken;
        if (decoded && decoded->is_object() && decoded->contains("windowsToken"))
            platformToken = jsonValueText((*decoded)["windowsToken"]);
        co_await startRemoteLogAgent(platformToken);
    } catch (...) {
        logDebug(QStringLiteral("Remote log agent: ") + describeError(std::current_exception()));
    }
}

void scheduleNextConfigRefresh() {
    auto& state = remoteConfigState();
    int interval = remoteConfigInt("config_update_interval", 15);
    if (interval < 1)
        interval = 15;
    // An unchanged interval leaves the timer alone, so applying a configuration does not start its
    // current period over.
    if (interval != state.configRefreshMinutes) {
        state.configRefreshMinutes = interval;
        startConfigRefreshTimer();
        onConfigRefreshIntervalChanged(interval);
    }
    auto client = hostLayerClient();
    // Now stands in when no fetch is recorded for the current language, for instance because
    // markRefreshed records nothing while no host is chosen.
    QDateTime lastFetch = Clock::now();
    const auto scope = client->fetchTimes.constFind(appGlobals().currentLanguage);
    if (scope != client->fetchTimes.constEnd() && scope->contains(kConfigKey))
        lastFetch = scope->value(kConfigKey);
    // Three minutes before the interval ends: a fetch at 10:00 with an interval of 15 gives 10:12.
    // The qint64 keeps the multiplication from overflowing an int.
    const QDateTime next = lastFetch.toUTC().addSecs(qint64(interval - 3) * 60);
    detach(currentPreferences()->setPreference(keys::nextConfig, toStd(utcTimeText(next))));
}

std::chrono::milliseconds configRefreshCheckPeriod() {
    return checkPeriod();
}

void setConfigRefreshCheckPeriod(std::chrono::milliseconds period) {
    checkPeriod() = period;
    // A running timer is started again to take up the new period; a stopped one stays stopped and
    // uses it at its next start.
    if (refreshTimer() && refreshTimer()->isActive())
        startConfigRefreshTimer();
}

void startConfigRefreshTimer() {
    if (appGlobals().backgroundRun)
        return;
    // A reference to the kept pointer. It is null at first and again after the application object
    // has deleted the timer, and then a new timer is made under the present application.
    QPointer<QTimer>& timer = refreshTimer();
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] { configRefreshTick(); });
    }
    timer->stop();
    timer->start(checkPeriod());
}

void stopConfigRefreshTimer() {
    if (refreshTimer())
        refreshTimer()->stop();
}

bool configRefreshTimerActive() {
    return refreshTimer() && refreshTimer()->isActive();
}

// A tick only asks whether a fetch is due. With a period of 60 seconds and a schedule of 15
// minutes, the ticks fetch nothing until the last fetch is older than 15 minutes.
void configRefreshTick() {
    ConfigRefreshOptions options;
    options.maxAge = std::chrono::minutes(remoteConfigState().configRefreshMinutes);
    detach(refreshRemoteConfig(std::move(options)));
}

void startConfigRefreshForNewerReply() {
    if (!remoteConfigState().configurationUsed)
        return;
    // Forced, because the schedule alone might not call for a fetch yet. Further replies that
    // arrive while this fetch runs start no second one.
    ConfigRefreshOptions options;
    options.force = true;
    detach(refreshRemoteConfig(std::move(options)));
}

} // namespace tesk
