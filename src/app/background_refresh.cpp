#include "app/background_refresh.h"

#include "account/user_model.h"
#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/http_exchange.h"
#include "api/remote_config.h"
#include "app/clean_exit.h"
#include "app/services.h"
#include "app/single_instance.h"
#include "app/store_claim.h"
#include "connection/app_context.h"
#include "content/remote_notifications.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/stored_keys.h"
#include "platform/paths.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace tesk {
namespace {

constexpr int kDefaultScheduleMinutes = 15;
// The whole run, when the settings name no other limit.
constexpr qint64 kDefaultRunLimitSeconds = 120;
// How long a run told to end may take to finish what it writes before the process ends all the
// same; a start of the client waits for it.
constexpr std::chrono::milliseconds kWindUpLimit{3000};

std::optional<QDateTime> readStoredTime(const QString& text) {
    QString iso = text.trimmed();
    iso.replace(u' ', u'T');
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

QCoro::Task<> awaitIcon(std::shared_ptr<NotificationCenter> center) {
    co_await center->ensureNotificationIcon();
}

QCoro::Task<> awaitUserLoad(UserModel* model) {
    co_await model->initialLoad();
}

QCoro::Task<> refreshConfiguration() {
    co_await refreshRemoteConfig();
}

// The writes the run started without waiting (configuration, "nextConfig") are queued on the
// store's write lock: once it is ours, they are done.
QCoro::Task<> awaitStoreWrites() {
    co_await sleepFor(std::chrono::milliseconds(100));
    auto guard = co_await secureWriteLock().acquire(secureWriteLockLimit());
}

QCoro::Task<> refreshAndSettle() {
    co_await backgroundFetchHeadlessTask({QStringLiteral("refresh"), false});
    co_await awaitStoreWrites();
}

// Ends the run early: what waits for the service fails now, so the run goes its failure path to
// its end, with what it wrote so far; the process ends once it has, or after kWindUpLimit
// whatever still waits.
void windUp(const QString& why) {
    logToFile(QStringLiteral("background refresh: ") + why);
    endRequestsInFlight();
    QTimer::singleShot(kWindUpLimit, QCoreApplication::instance(),
                       [] { QCoreApplication::exit(0); });
}

// Ends the process's event loop once the run has ended; past `limit` it is wound up.
QCoro::Task<> runOnce(std::chrono::milliseconds limit) {
    auto ended = std::make_shared<bool>(false);
    QTimer::singleShot(limit, QCoreApplication::instance(), [ended, limit] {
        if (!*ended)
            windUp(QStringLiteral("ended at its limit of ") +
                   QString::number(limit.count() / 1000) +
                   QStringLiteral(" s without a configuration"));
    });
    try {
        co_await refreshAndSettle();
    } catch (...) {
        logToFile(QStringLiteral("background refresh: ") + describeError(std::current_exception()));
    }
    *ended = true;
    QCoreApplication::exit(0);
}

} // namespace

std::chrono::milliseconds backgroundRunLimit() {
    const Json& setting = settings().value("backgroundRefreshLimitSeconds");
    const qint64 seconds = setting.is_number_integer() && setting.get<qint64>() > 0
                               ? setting.get<qint64>()
                               : kDefaultRunLimitSeconds;
    return std::chrono::seconds(seconds);
}

QStringList backgroundCandidateHosts(const QString& chosenHost, const QString& customHost,
                                     bool admin, const QStringList& storedHosts) {
    QStringList hosts;
    const auto add = [&hosts](const QString& host) {
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    };
    add(chosenHost);
    if (admin)
        add(customHost);
    for (const QString& host : storedHosts)
        add(host);
    return hosts;
}

QString backgroundStateCode(const QString& source, const QString& stateText) {
    return source.left(1).toUpper() + stateText.left(1).toUpper();
}

QCoro::Task<> recordBackgroundRun(QString source, QString stateText) {
    const QString key = source.toLower() + QStringLiteral("LastRun");
    auto store = currentPreferences();
    const QString previous = store->getStringPreference(key).value_or(QString());
    const QDateTime now = Clock::now();
    co_await store->setPreference(key, toStd(utcTimeText(now)));
    qint64 minutes = 0;
    if (const auto last = readStoredTime(previous))
        minutes = last->secsTo(now) / 60;
    const QString statePart = stateText.isEmpty() ? QString() : QStringLiteral("- ") + stateText;
    const qsizetype dot = previous.indexOf(u'.');
    Json event = {{"value", previous.isEmpty()},
                  {"type", toStd(source + u' ' + statePart)},
                  {"duration", minutes},
                  {"last_run", toStd(dot >= 3 ? previous.left(dot - 3) : previous)}};
    if (auto analytics = registry().get<AnalyticsService>())
        co_await analytics->logEvent(QStringLiteral("background_run"), std::move(event));
    logDebug(key + QStringLiteral(": ") + source + u' ' + statePart);
}

QCoro::Task<> runBackgroundConfigRefresh(QString source, bool applyDefaultSchedule) {
    auto& globals = appGlobals();
    globals.backgroundRun = true;
    auto& schedule = remoteConfigState().configRefreshMinutes;
    if (applyDefaultSchedule && schedule < 1)
        schedule = kDefaultScheduleMinutes;

    co_await setUpServices();
    // No tunnel library is bound in a headless run: what waits for its binding goes on now.
    if (auto context = registry().get<AppContext>())
        context->nativeBinding().complete();
    co_await initDeviceIdentity();

    // The pieces the configuration and its notifications need; the texts load on their own.
    UserModel* user = userModelOf();
    auto notifications = notificationCenter();
    if (!registry().isRegistered<RemoteNotifications>())
        registry().replaceSingleton<RemoteNotifications>(notifications);
    std::vector<QCoro::Task<>> started;
    started.push_back(notifications->markNotificationHandled(Json()));
    started.push_back(loadHostLists());
    started.push_back(awaitIcon(notifications));
    started.push_back(awaitUserLoad(user));
    localeModelOf();

    // No main client registers a port here: the run counts as not in the foreground.
    const QString stateText = QStringLiteral("headless");
    co_await whenAll(std::move(started));
    co_await recordBackgroundRun(source, stateText);

    const auto due = currentPreferences()->getStringPreference(keys::nextConfig);
    if (due) {
        if (const auto next = readStoredTime(*due); next && *next > Clock::now()) {
            logDebug(QStringLiteral("background refresh: not due before ") + *due);
            co_return;
        }
    }

    auto& environment = apiEnvironment();
    const QStringList hosts = backgroundCandidateHosts(
        environment.hostChosen ? environment.chosenHost : QString(),
        currentPreferences()->getStringPreference(keys::host).value_or(QString()),
        user->countsAsAdmin(), environment.storedHosts);
    const QString state = backgroundStateCode(source, stateText);
    for (const QString& host : hosts) {
        ConfigRefreshOptions options;
        options.host = host;
        options.state = state;
        options.useCache = false;
        options.waitForNotifications = true;
        const ConfigRefreshOutcome outcome = co_await refreshRemoteConfig(std::move(options));
        if (outcome.succeeded()) {
            logToFile(QStringLiteral("background refresh: configuration fetched"));
            co_return;
        }
        logDebug(QStringLiteral("background refresh: ") + describeError(outcome.error));
    }
    // The host check needs a screen; here it only leaves its mark.
    logToFile(QStringLiteral("background refresh: no host answered"));
}

QCoro::Task<> backgroundFetchHeadlessTask(BackgroundTask task) {
    if (task.timedOut) {
        logDebug(QStringLiteral("background task timed out: ") + task.taskId);
    } else {
        logDebug(QStringLiteral("background task: ") + task.taskId);
        co_await runBackgroundConfigRefresh(QStringLiteral("background"));
    }
    // The scheduler is this process: it ends once the task is finished.
}

QCoro::Task<> firebaseMessagingBackgroundHandler(Json message) {
    if (!message.is_object() || !message.contains("notification") ||
        message["notification"].is_null())
        co_return;
    const Json data =
        message.contains("data") && message["data"].is_object() ? message["data"] : Json::object();
    const Json id = data.contains("id") ? data["id"] : Json();
    auto center = notificationCenter();
    co_await center->markNotificationHandled(id);
    detach(refreshConfiguration());
}

int runBackgroundProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("tesk"));
    QCoreApplication::setApplicationName(QStringLiteral("tesk"));

    // The running client keeps its own configuration fresh, and two processes never write the
    // store at once: while it runs (or starts) this run ends before touching anything.
    const QString serverName = SingleInstance::defaultServerName();
    SingleInstance instance(serverName, {});
    std::unique_ptr<platform::StoreFolderLock> storeLock;
    if (SingleInstance::isAnswering(serverName) || !instance.claimToGiveWay() ||
        !(storeLock = claimStoreFolder(std::chrono::milliseconds(0)))) {
        std::fputs("tesk is running; it refreshes its configuration itself\n", stdout);
        return 0;
    }
    // The user comes first: a start of the client ends this run at once, and the start waits
    // only for the store writes under way before it takes the lock.
    QObject::connect(&instance, &SingleInstance::giveWayRequested, &app,
                     [] { windUp(QStringLiteral("the client starts; this run ends")); });
    // So do the system's requests to end it.
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::received, &app, [](int number) {
        windUp(QStringLiteral("asked to end by signal ") + QString::number(number));
    });

    auto& globals = appGlobals();
    globals.backgroundRun = true;
    if (!globals.supportDirectory) {
        const QString dir = platform::applicationSupportDirectory();
        if (!dir.isEmpty())
            globals.supportDirectory = dir;
    }
    // Its own log: the client's log of its last start stays as it was.
    createLoggers(globals.supportDirectory.value_or(QString()),
                  QLatin1String(kBackgroundLogFileName));

    setUncaughtErrorHandler([](std::exception_ptr error) {
        logToFile(QStringLiteral("background refresh: ") + describeError(error));
    });
    detach(runOnce(backgroundRunLimit()));
    const int code = QCoreApplication::exec();
    finishAfterEventLoop();
    // The services go with the application object they were made under.
    installUserModel(nullptr);
    registry().reset();
    return code;
}

} // namespace tesk
