/*
 * Takes the client from start-up to its first real screen in stages that start one another.
 * startLaunchSequence loads the user, the host lists and the cached configuration and gets a host
 * chosen; loadInitialData, started from the callbacks of that choice, loads what depends on the
 * host; finishLaunch shows notices, asks for consent, opens the launch link and starts the
 * clean-up. An answered consent question leads back into finishLaunch, so this stage can run
 * repeatedly. The stages share LaunchState, whose flags keep the first two from running twice, and
 * work that need not hold up a stage is detached.
 */
#include "app/launch_sequence.h"

#include "account/account_peers.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/discovery.h"
#include "api/legacy_certificate.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "api/remote_content.h"
#include "app/host_check.h"
#include "app/links.h"
#include "app/startup_marks.h"
#include "app/startup_steps.h"
#include "connection/app_context.h"
#include "connection/node_list_access.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "store/pending_transactions.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/dialogs/store_recovery_dialog.h"
#include "ui/navigation.h"
#include "ui/picture_prefetch.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// How long the consent waits for a dialog host before it looks at the screen again.
constexpr std::chrono::milliseconds kDialogHostWaitStep = 5s;

bool screenUp() {
    return navigatorContext() != nullptr;
}

// Completes the marker after a failure too: applyCachedConfig waits for it, and
// startLaunchSequence waits for that one in turn, so a failed host list would otherwise stall the
// launch.
QCoro::Task<> completeAfter(QCoro::Task<> task, Completer<> done) {
    try {
        co_await task;
    } catch (...) {
        logDebug(QStringLiteral("host lists: ") + describeError(std::current_exception()));
    }
    done.complete();
}

// The cached configuration is applied once the host lists are in, so the hub lists it carries
// merge into the loaded ones.
QCoro::Task<> applyCachedConfig(Completer<> hostLists, Completer<> done) {
    try {
        // The read runs beside the loading of the host lists; only applying its result waits for
        // them. A missing value, or JSON that is no object, is passed over.
        std::optional<Json> stored = co_await secureReadJson(keys::serverConfig);
        co_await hostLists;
        if (stored && stored->is_object())
            co_await applyRemoteConfig(std::move(*stored));
    } catch (...) {
        logDebug(QStringLiteral("cached configuration: ") +
                 describeError(std::current_exception()));
    }
    done.complete();
}

// A failed read counts as no notice, so that finishLaunch, which awaits the result, can go on.
QCoro::Task<> completeWithNotice(Completer<std::optional<StoreRecoveryNotice>> done) {
    try {
        done.complete(co_await readStoreRecoveryNotice());
    } catch (...) {
        done.complete(std::nullopt);
    }
}

// The detached task completes its own copy and the caller awaits another, which relies on copies
// of a Completer sharing one state.
Completer<std::optional<StoreRecoveryNotice>> startReadingRecoveryNotice() {
    Completer<std::optional<StoreRecoveryNotice>> notice;
    detach(completeWithNotice(notice));
    return notice;
}

// The ad is detached so that the wait for all requests in loadInitialData covers the configuration
// but not the ad, which may itself wait up to kLaunchAdWaitLimit.
QCoro::Task<> refreshConfigThenAd() {
    co_await refreshRemoteConfig();
    detach(showLaunchAd());
}

void setAppWordToDefault() {
    if (appGlobals().appWord() == QLatin1String("tesk"))
        return;
    beforeGlobalParametersChange();
    appGlobals().setAppWord(QStringLiteral("tesk"));
    afterGlobalParametersChange();
    refreshBrandTheme();
}

void openLaunchLink(const QUrl& link) {
    detach(handleIncomingLink(link, true));
}

// Dots and slashes do not match: "a_1" passes, while "" and "../a" are refused.
bool isValidAppWord(const QString& word) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return allowed.match(word).hasMatch();
}

// Each clean-up step runs on its own; a failure of one never reaches anyone.
template <typename T> QCoro::Task<> swallowing(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (...) {
        logDebug(QStringLiteral("clean-up: ") + describeError(std::current_exception()));
    }
}

// The file, the transactions and the preferences are handled by detached tasks, so the first
// screen is not held up by them.
void cleanUpAfterLaunch() {
    dropPrefetchedPictures();
    if (const auto file = legacyFilePath())
        detach(swallowing(deleteFileWithRetries(*file)));
    detach(swallowing(prunePendingTransactions()));
    auto store = currentPreferences();
    // The keys are copied first, because purgePreference removes entries, which must not happen
    // under an iterator over the same container.
    QStringList keys;
    for (auto it = store->preferences().begin(); it != store->preferences().end(); ++it)
        keys << fromStd(it.key());
    for (const QString& key : keys)
        detach(swallowing(purgePreference(key)));
}

} // namespace

// --- State ------------------------------------------------------------------------------------

void LaunchState::advance() {
    ++progress_;
    emit changed();
}

void LaunchState::setErrorText(const QString& text) {
    errorText_ = text;
    emit changed();
}

// Clears the two once-only flags as well, so the launch and the data load can both run again
// afterwards.
void LaunchState::reset() {
    started = false;
    initialDataStarted = false;
    recoveryNotice.reset();
    progress_ = 0;
    errorText_.clear();
    emit changed();
}

LaunchState& launchState() {
    return registry().instance<LaunchState>();
}

namespace {

// Held by a stage across its waits: when the registry is reset meanwhile, the stage goes on
// with a state no one reads instead of one that is gone.
std::shared_ptr<LaunchState> keptLaunchState() {
    // Called for its effect: the instance has to exist before the shared pointer to it is asked
    // for.
    launchState();
    return registry().get<LaunchState>();
}

} // namespace

// --- Stages -----------------------------------------------------------------------------------

QCoro::Task<> startLaunchSequence() {
    const std::shared_ptr<LaunchState> keptState = keptLaunchState();
    LaunchState& state = *keptState;
    // The flag is set before the first wait, so a second call that arrives while this one is
    // waiting is turned away too.
    if (state.started)
        co_return;
    state.started = true;
    // Its dialog comes at the end, but the read goes first: behind the launch's writes it would
    // wait for each of them to reach the disk.
    state.recoveryNotice = startReadingRecoveryNotice();
    // The requests carry the device identifier, settled just after the first window.
    co_await startupProgress().identitySettled();

    auto store = currentPreferences();
    const QString now = utcTimeText(Clock::now());
    detach(store->setPreference(keys::appLaunchTime, toStd(now)));
    // Written only while absent, so it keeps the time of the first launch; on that launch both
    // keys get the same text.
    if (!store->hasPreference(keys::appInstallTime))
        detach(store->setPreference(keys::appInstallTime, toStd(now)));

    UserModel* users = userModelOf();
    Completer<> hostLists;
    // The host lists and the cached configuration load in the background while the user loads;
    // their outcome is awaited further down, before a host is looked for.
    detach(completeAfter(loadHostLists(), hostLists));
    Completer<> cachedConfig;
    detach(applyCachedConfig(hostLists, cachedConfig));

    co_await users->initialLoad();
    auto context = registry().get<AppContext>();
    // Less than a second of plan time counts as used up: at 0 s the tunnel is closed, at exactly 1
    // s it stays unless no data is left.
    if ((users->remainingPlanTime() < 1s || isNoDataLeft(users->dataLeftText())) && context)
        detach(context->disconnect());
    logDebug(QStringLiteral("Check user status"));
    state.advance();

    try {
        trustLegacyRootCertificate(*hostLayerClient());
    } catch (...) {
        logDebug(QStringLiteral("legacy certificate: ") + describeError(std::current_exception()));
    }
    logDebug(QStringLiteral("Legacy device ssl support"));
    state.advance();

    const QString custom = customApiHost();
    // The search for a host starts after this wait. A failure does not hold it up, as
    // applyCachedConfig completes its marker in that case too.
    co_await cachedConfig;
    if (!custom.isEmpty()) {
        if (users->countsAsAdmin()) {
            markTestHub(custom);
            emit state.changed();
            // The data load is detached inside the callback, so the check of the custom host does
            // not wait for it.
            auto onChosen = [] { detach(loadInitialData()); };
            co_await checkCustomHostAtLaunch(std::move(onChosen));
        } else {
            // Only administrators may point the client at a host of their own.
            detach(store->removePreference(keys::host));
            detach(store->removePreference(keys::app));
            setAppWordToDefault();
        }
    }
    logDebug(QStringLiteral("Saved host checked"));

    // Skipped when a host is already chosen, as it can be after the check of the custom host.
    if (!apiEnvironment().hostChosen) {
        DiscoveryOptions options;
        options.onChosen = [] {
            if (screenUp())
                detach(loadInitialData());
        };
        // A launch without a working host still loads its data. The failures travel along through
        // loadInitialData to finishLaunch, which shows them.
        options.onFailureSummary = [](std::vector<ProbeResult> failures) {
            if (screenUp())
                detach(loadInitialData(std::move(failures)));
        };
        detach(discoverHosts(std::move(options)));
    }
}

QCoro::Task<> loadInitialData(LaunchFailures failures) {
    const std::shared_ptr<LaunchState> keptState = keptLaunchState();
    LaunchState& state = *keptState;
    // Discovery may report a chosen host and then a summary; the data load runs once.
    if (state.initialDataStarted)
        co_return;
    state.initialDataStarted = true;
    logDebug(QStringLiteral("Load init data from ") + apiEnvironment().chosenHost);
    state.advance();

    try {
        UserModel* users = userModelOf();
        LocaleModel* locale = localeModelOf();
        const auto store = registry().get<StoreAccounts>();
        AccessListModel* access = store ? store->accessModel() : nullptr;
        auto context = registry().get<AppContext>();
        std::vector<QCoro::Task<>> pending;
        pending.push_back(refreshConfigThenAd());
        pending.push_back(locale->fetchTranslations());

        // Taken before the status refresh, which may drop the user; the token is then cleared so
        // that the loads below do not go on with it.
        const std::optional<User> kept = users->user();
        QString keptToken = kept ? kept->token : QString();
        logDebug(QStringLiteral("Check if user really login"));
        if (users->isSignedIn()) {
            UserStatusOptions options;
            options.reasonCheck = false;
            options.onError = [](std::exception_ptr error) { onUserStatusFailed(error); };
            // Awaited on its own, because startPlanDependentLoads reads the plan time and the
            // sign-in state afterwards. The two tasks already in the list run on meanwhile.
            co_await users->refreshUserStatus(std::move(options));
            if (!users->user())
                keptToken.clear();
            logDebug(QStringLiteral("Get user status completed"));
        }
        state.advance();
        if (auto registration = registry().get<DeviceRegistration>())
            registration->registerDevice();

        // A false result means that no user is signed in, and the tunnel is closed then.
        if (!startPlanDependentLoads(*users, access, keptToken, pending) && context)
            detach(context->disconnect());

        logDebug(QStringLiteral("Waiting all requests to host to be completed"));
        co_await whenAll(std::move(pending));
        logDebug(QStringLiteral("All requests to host is completed"));
        state.advance();

        if (context) {
            const Json& config = appGlobals().remoteConfig;
            // A stored mode wins over the configuration's default. Without one, "split" in any
            // letter case turns the global mode off, and any other text turns it on.
            const bool stored = currentPreferences()->hasPreference(keys::globalMode);
            if (!stored && config.is_object() && config.contains("default_routing_mode") &&
                !config["default_routing_mode"].is_null()) {
                const QString text = jsonValueText(config["default_routing_mode"]);
                context->setGlobalMode(text.toLower() != QLatin1String("split"));
            }
            // Applied once the core is ready (seconds after its start on a first run), under the
            // connection lock like every change of the tunnel: the first screen never waits for
            // it, and a connect pressed meanwhile applies the mode it finds.
            detach(context->applyRoutingMode());
        }
        logDebug(QStringLiteral("Set tunnel global mode state"));
        state.advance();
        // Detached, so this stage does not wait for the dialogs of the next one, and an error
        // there does not reach the catch below.
        detach(finishLaunch(std::move(failures)));
    } catch (...) {
        // A failure above means that finishLaunch is not reached. Its text goes into the state
        // only while a screen is up; the log gets it in either case.
        const QString text = describeError(std::current_exception());
        logDebug(QStringLiteral("Launch failed: ") + text);
        if (screenUp())
            state.setErrorText(text);
    }
}

QCoro::Task<> finishLaunch(LaunchFailures failures) {
    const std::shared_ptr<LaunchState> keptState = keptLaunchState();
    // The exchange empties the field, so a further pass after the consent answer starts a new read
    // instead of taking the earlier notice again.
    std::optional<Completer<std::optional<StoreRecoveryNotice>>> readAhead =
        std::exchange(keptState->recoveryNotice, std::nullopt);
    Completer<std::optional<StoreRecoveryNotice>> notice =
        readAhead ? *readAhead : startReadingRecoveryNotice();
    // Before the consent question: a store set aside is why it is asked again.
    co_await showStoreRecoveryNotice(co_await notice);
    // Values that could not be read started afresh: also a reason for the questions that follow.
    co_await showStoreNotices();
    logDebug(QStringLiteral("Check if agreed privacy policy"));
    if (!isPrivacyPolicyAgreed()) {
        // The consent question takes over and calls finishLaunch again once answered. The failures
        // are handed along, so they are shown after the consent and not lost.
        detach(showPrivacyPolicy(std::move(failures)));
        co_return;
    }
    logDebug(QStringLiteral("Go to next screen"));
    // Without failures the list is empty and the dialog function returns at once. Otherwise the
    // launch link waits until the dialog is closed, and also for the new host check its button may
    // start.
    if (QWidget* context = navigatorContext())
        co_await showHostFailureDialog(context, failures.value_or(std::vector<ProbeResult>()));
    logDebug(QStringLiteral("Go to screen ") + initialLink().toString());
    openLaunchLink(initialLink());
    logToFile(QLatin1String(marks::kFirstScreenShown));
    // The consent question sets this mark as well, so a launch that had to ask calls it more than
    // once.
    startupProgress().markFirstScreenShown();
    startupCompleter().complete();
    cleanUpAfterLaunch();
}

// --- Consent ----------------------------------------------------------------------------------

bool isPrivacyPolicyAgreed() {
    try {
        // No stored value counts as not agreed, and so does a value of another type, which raises
        // the error caught here.
        return currentPreferences()->getBoolPreference(keys::privacyPolicyAgreed).value_or(false);
    } catch (const PreferenceTypeError&) {
        return false;
    }
}

QCoro::Task<> showPrivacyPolicy(LaunchFailures failures) {
    logDebug(QStringLiteral("Display privacy policy"));
    // Repeats until a dialog has really opened; each turn looks for the screen first and gives up
    // when there is none.
    for (;;) {
        if (!screenUp())
            co_return;
        DialogOptions options;
        options.barrierDismissible = false;
        options.backDismissible = false;
        DialogHandle handle = openDialog(buildPrivacyPolicyDialog(), options);
        // Without a dialog host the dialog was dropped and nothing was asked: ask again once
        // a host is up.
        if (!handle.isOpen()) {
            co_await waitForDialogHost(kDialogHostWaitStep);
            continue;
        }
        logToFile(QLatin1String(marks::kConsentShown));
        startupProgress().markFirstScreenShown();
        const DialogResult answer = co_await handle.result();
        co_await onPrivacyPolicyAnswered(answer, std::move(failures));
        co_return;
    }
}

// Leads back to finishLaunch whatever the answer was. After a refusal that stage finds no
// agreement and asks again, so the question returns until it is confirmed.
QCoro::Task<> onPrivacyPolicyAnswered(DialogResult answer, LaunchFailures failures) {
    if (isConfirmed(answer)) {
        if (auto content = registry().get<RemoteContent>())
            content->showAdForSlot(QStringLiteral("launch"));
        std::vector<QCoro::Task<>> both;
        // The lambda must stay without captures: its closure is gone at the end of this statement,
        // while the coroutine it started may still be running.
        both.push_back([]() -> QCoro::Task<> {
            co_await currentPreferences()->setPreference(keys::privacyPolicyAgreed, true);
        }());
        both.push_back(startup::ensureNotificationIcon());
        try {
            co_await whenAll(std::move(both));
        } catch (...) {
            logDebug(QStringLiteral("consent: ") + describeError(std::current_exception()));
        }
    }
    detach(finishLaunch(std::move(failures)));
}

QCoro::Task<> showLaunchAd() {
    // Tested before the wait, so without consent no ad is waited for. A consent given later has
    // its own request for the launch ad in onPrivacyPolicyAnswered.
    if (!isPrivacyPolicyAgreed())
        co_return;
    // The ad waits until the ads have been loaded once (at most a minute).
    co_await loadingSettled(hostLayerClient(), QStringLiteral("ads"), kLaunchAdWaitLimit);
    if (auto content = registry().get<RemoteContent>())
        content->showAdForSlot(QStringLiteral("launch"));
}

// Returns whether a user is signed in, which is also whether the loading of the accesses joined
// the list. The nodes load in both cases where the registry has a node list, but detached, so
// waiting for the list does not cover them.
bool startPlanDependentLoads(UserModel& users, AccessListModel* access, const QString& keptToken,
                             std::vector<QCoro::Task<>>& pending) {
    // The plan is only switched off here, not on: at 0 s it becomes inactive, at 5 s it is left as
    // it is.
    const bool timeLeft = users.remainingPlanTime() >= 1s;
    if (!timeLeft)
        users.setPlanActive(false);
    if (auto nodes = registry().get<NodeListAccess>())
        detach(nodes->loadNodes(timeLeft));
    if (!users.isSignedIn())
        return false;
    pending.push_back(users.loadAccesses(access, keptToken));
    return true;
}

// Decides whether a failed status refresh ends the session. Without a chosen host the error is
// ignored. An ApiException signs out; another error does so only if its message is a
// session-ending reason, and a missing message is tested as an empty one.
void onUserStatusFailed(std::exception_ptr error) {
    if (!apiEnvironment().hostChosen)
        return;
    bool signOut = false;
    try {
        // The type behind an exception_ptr is sorted by throwing it again into catch clauses.
        std::rethrow_exception(error);
    } catch (const ApiException&) {
        signOut = true;
    } catch (...) {
        signOut = isSessionEndingReason(errorMessageOf(error).value_or(QString()));
    }
    if (!signOut)
        return;
    detach(userModelOf()->signOut(true));
    logDebug(QStringLiteral("User failed to get user status, user is not logged in"));
}

// --- Clean-up ---------------------------------------------------------------------------------

std::optional<QString> legacyFilePath() {
    const QString word = appGlobals().appWord();
    // The word comes from a preference: it must not name a path of its own.
    if (!isValidAppWord(word))
        return std::nullopt;
    // The support directory goes first, and the documents folder is used when it is unset or
    // empty. The word "tesk" with the folder "/data" gives "/data/tesk.json".
    QString folder = appGlobals().supportDirectory.value_or(QString());
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(word + QStringLiteral(".json"));
}

// The count is of further attempts: with 2, removal is tried up to three times, a second apart. A
// file that is gone ends the loop at once, and so does an error other than RemoveError.
QCoro::Task<> deleteFileWithRetries(QString file, int retries) {
    for (;;) {
        if (!QFile::exists(file))
            co_return;
        QFile target(file);
        if (target.remove())
            co_return;
        if (target.error() != QFileDevice::RemoveError || retries <= 0)
            co_return;
        --retries;
        co_await sleepFor(1s);
    }
}

// An entry without a usable date counts as stale, so prunePendingTransactions drops it together
// with the old ones.
bool isStalePendingTransaction(const Json& entry) {
    if (!entry.is_object() || !entry.contains("transactionDate"))
        return true;
    const Json& date = entry["transactionDate"];
    if (!date.is_number())
        return true;
    // A date beyond the 64-bit range of milliseconds counts as none.
    const std::optional<qint64> ms =
        date.is_number_float() ? truncatedWhole(date.get<double>()) : jsonWholeNumber(date);
    if (!ms)
        return true;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    // An entry from Monday noon UTC is kept up to and including Thursday noon and is stale after
    // that.
    return Clock::now() > when.addDays(3);
}

// Through the purchases' own queue, so that a purchase counted meanwhile keeps its write.
QCoro::Task<> prunePendingTransactions() {
    const auto dropStale = [](Json& transactions) {
        // erase returns the following element, so the iterator is advanced only when an entry
        // stays; advancing after an erase as well would skip one.
        for (auto it = transactions.begin(); it != transactions.end();) {
            if (isStalePendingTransaction(it.value()))
                it = transactions.erase(it);
            else
                ++it;
        }
    };
    try {
        co_await editPendingTransactions(dropStale);
    } catch (...) {
        logDebug(QStringLiteral("pending transactions: ") +
                 describeError(std::current_exception()));
    }
}

// The clean-up calls this for every stored key, so a preference that has to outlast a launch must
// be listed in keptPreferenceKeys.
QCoro::Task<> purgePreference(QString key) {
    if (keptPreferenceKeys().contains(key))
        co_return;
    co_await currentPreferences()->removePreference(key);
}

} // namespace tesk
