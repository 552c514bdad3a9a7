/*
 * Looks for a working host again while the client runs and brings its data in line with the one
 * found. runStartupHostCheck lets one check run at a time through a shared id, starts discovery
 * and hands it two callbacks: a chosen host starts the re-initialisation, a failure summary opens
 * the host-failure dialog. The record of the run is shared by the callbacks, the re-initialisation
 * and a scope guard, so each of them can clear the mark and close the busy dialog. The button of
 * the failure dialog can lead back into a new check, after a network repair where one was offered.
 */
#include "app/host_check.h"

#include "account/account_peers.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/discovery.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "app/identity_reinit.h"
#include "app/launch_sequence.h"
#include "connection/app_context.h"
#include "connection/network_repair.h"
#include "connection/screens/network_repair_screen.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/navigation.h"

#include <QPointer>

#include <memory>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// One host check; the running mark belongs to the check that set it, so a check that ends late
// never clears the mark of a newer one.
struct HostCheckRun {
    // Ids start at 1, because nextCheckId increments before it returns; 0 stays free to mean that
    // no check runs.
    quint64 id = 0;
    bool reinitialise = true;
    bool silent = false;
    DialogHandle progress;
    // Set by the first chosen host. The check awaits reinitDone only when this is set, since
    // nothing but the re-initialisation completes it.
    bool reinitStarted = false;
    Completer<> reinitDone;
};

// The check under way (0 for none) and the last id handed out.
struct HostCheckIds {
    quint64 running = 0;
    quint64 last = 0;
};

HostCheckIds& checkIds() {
    return registry().instance<HostCheckIds>();
}

// Returns a reference, so an assignment to the call sets or clears the mark itself.
quint64& runningCheck() {
    return checkIds().running;
}

quint64 nextCheckId() {
    return ++checkIds().last;
}

// May be called repeatedly for one run. If check 3 ends after check 4 has started, the mark reads
// 4, differs from the run's id and stays.
void release(const HostCheckRun& run) {
    if (runningCheck() == run.id)
        runningCheck() = 0;
}

void closeProgress(HostCheckRun& run) {
    if (run.progress.isOpen())
        run.progress.close();
}

// Null both without a navigator context and when its widget is no longer mounted. Callers ask anew
// after a wait instead of keeping the pointer.
QWidget* mountedContext() {
    QWidget* context = navigatorContext();
    return context && isMounted(context) ? context : nullptr;
}

// Neither the barrier nor the back action dismisses the question. A confirmed answer is stored;
// after another one the preference stays as it was.
QCoro::Task<> askConsentOnce() {
    DialogOptions options;
    options.barrierDismissible = false;
    options.backDismissible = false;
    const DialogResult answer = co_await showDialog(buildPrivacyPolicyDialog(), options);
    if (isConfirmed(answer))
        co_await currentPreferences()->setPreference(keys::privacyPolicyAgreed, true);
}

QCoro::Task<> showResult(QString mode, bool success) {
    co_await showDialog(buildResultDialog(mode, success));
}

// The order matters: the configuration is refreshed first, then the secure store is replaced if
// the app word differs, and only then is the user loaded. An exception ends in the catch block, so
// reinitAndSignal still gets to its signal.
QCoro::Task<> reinitAfterHostReset(std::shared_ptr<HostCheckRun> run) {
    const QString mode =
        run->reinitialise ? QStringLiteral("host_get") : QStringLiteral("brain_reset");
    try {
        auto store = currentPreferences();
        // Read before the reset below, so that the comparison after the configuration refresh
        // notices a change made by either of them.
        const QString wordBefore = appGlobals().appWord();
        detach(store->removePreference(keys::host));
        auto context = registry().get<AppContext>();
        if (!run->reinitialise) {
            if (appGlobals().appWord() != QLatin1String("tesk")) {
                beforeGlobalParametersChange();
                appGlobals().setAppWord(QStringLiteral("tesk"));
                afterGlobalParametersChange();
                refreshBrandTheme();
            }
            if (context)
                detach(context->disconnect());
        }

        UserModel* users = userModelOf();
        LocaleModel* locale = localeModelOf();
        const auto storeAccounts = registry().get<StoreAccounts>();
        AccessListModel* access = storeAccounts ? storeAccounts->accessModel() : nullptr;
        clearRefreshTable(*hostLayerClient());
        co_await refreshRemoteConfig();

        if (appGlobals().appWord() != wordBefore) {
            // The secure store is namespaced by the app identity.
            registry().registerSingleton(createSecureStore());
            detach(store->removePreference(keys::app));
        }

        std::vector<QCoro::Task<>> pending;
        pending.push_back(locale->fetchTranslations());
        // Awaited here instead of joining the pending list, because the loads started next need
        // the token and the user's state after the status refresh. The translations are already
        // under way, as a QCoro task starts when it is called.
        QString keptToken = co_await reloadStoredUser();
        startPlanDependentLoads(*users, access, keptToken, pending);
        if (!run->reinitialise) {
            detach(store->removePreference(keys::hideRouteModeTip));
            detach(store->removePreference(keys::hideDnsModeTip));
        }
        co_await whenAll(std::move(pending));

        if (QWidget* screen = mountedContext()) {
            if (!run->silent)
                closeProgress(*run);
            if (!run->reinitialise)
                navigateTo(QStringLiteral("home"), screen);
        }
        // Missing consent brings even a silent run into this branch: it waits for a screen and
        // asks, but still shows no result dialog.
        const bool agreed = isPrivacyPolicyAgreed();
        if (!run->silent || !agreed) {
            co_await waitForNavigatorContext(kScreenWaitLimit);
            if (!run->silent && mountedContext())
                detach(showResult(mode, true));
            if (!agreed) {
                // The question follows a second after the result dialog was started, and the
                // screen is looked up again because it may have gone in between.
                co_await sleepFor(1s);
                if (mountedContext())
                    detach(askConsentOnce());
            }
        }
        // The dialogs above are detached, so the mark is cleared without waiting for the user to
        // close them.
        release(*run);
    } catch (...) {
        logDebug(QStringLiteral("host reset: ") + describeError(std::current_exception()));
        release(*run);
        if (mountedContext() && !run->silent) {
            closeProgress(*run);
            // A run that keeps the identity reports the failure only while no host is chosen; one
            // that resets the identity reports it in either case.
            if (!run->reinitialise || !apiEnvironment().hostChosen)
                detach(showResult(mode, false));
        }
    }
}

// Signals after success and failure alike; without the signal runStartupHostCheck would wait on
// and keep its mark.
QCoro::Task<> reinitAndSignal(std::shared_ptr<HostCheckRun> run) {
    co_await reinitAfterHostReset(run);
    run->reinitDone.complete();
}

} // namespace

bool hostCheckRunning() {
    return runningCheck() != 0;
}

QCoro::Task<> runStartupHostCheck(bool reinitialise, bool silent) {
    // No wait lies between this test and the setting of the mark, so two calls on the same thread
    // cannot both get past it.
    if (hostCheckRunning() || !navigatorContext())
        co_return;
    auto run = std::make_shared<HostCheckRun>();
    run->id = nextCheckId();
    run->reinitialise = reinitialise;
    run->silent = silent;
    runningCheck() = run->id;
    // Every way out clears the mark of this check and its busy dialog, also a discovery that
    // throws; the re-initialisation it started is awaited first, so the mark holds until then.
    struct Guard {
        std::shared_ptr<HostCheckRun> run;
        ~Guard() {
            release(*run);
            closeProgress(*run);
        }
    } guard{run};

    if (!silent)
        run->progress = showProgressDialog();
    // Cleared before discovery starts, because the re-initialisation and the status refresh read
    // this flag when they decide what a failure means.
    apiEnvironment().setHostChosen(false);
    DiscoveryOptions options;
    options.onChosen = [run] {
        if (run->reinitStarted)
            return;
        run->reinitStarted = true;
        detach(reinitAndSignal(run));
    };
    options.onFailureSummary = [run](std::vector<ProbeResult> failures) {
        // Released before the failure dialog opens: its button may call runStartupHostCheck, which
        // returns at once while a mark is set.
        release(*run);
        if (run->silent)
            return;
        closeProgress(*run);
        if (QWidget* context = mountedContext())
            detach(showHostFailureDialog(context, std::move(failures)));
    };
    try {
        co_await discoverHosts(std::move(options));
    } catch (...) {
        logDebug(QStringLiteral("host check: ") + describeError(std::current_exception()));
    }
    if (run->reinitStarted)
        co_await run->reinitDone;
}

MessageDialog* buildHostFailureDialog(const std::vector<ProbeResult>& failures,
                                      bool repairOffered) {
    MessageDialogFields fields;
    fields.titleColor = failureRed();
    fields.picture = currentBrandTheme().buildFailurePicture();
    // The failures' own messages; they are no translation keys.
    for (const ProbeResult& failure : failures) {
        fields.lines << jsonTextOrEmpty(failure.error(), "message");
    }
    // Title and label are made in a callback so that they can follow a language change; the
    // failure lines added above stay as they are.
    setTranslatedTexts(fields, [repairOffered](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("host_get_failed_title"));
        // In a language without the retry text the button reads as a plain dismissal, and pressing
        // it then starts nothing in showHostFailureDialog.
        texts.dismissLabel = repairOffered ? translate(QStringLiteral("repair_network"))
                                           : translateFirst({QStringLiteral("retry_hosts_check"),
                                                             QStringLiteral("popup_dismiss")});
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("hostFailureDialog"));
    return dialog;
}

QCoro::Task<> showHostFailureDialog(QWidget* context, std::vector<ProbeResult> failures) {
    if (failures.empty())
        co_return;
    bool repairOffered = false;
    // One client error is enough: among three failures a single one turns this true, and the
    // others cannot turn it back.
    for (const ProbeResult& failure : failures)
        repairOffered = repairOffered || isHttpClientError(failure.raw);
    if (!context || !isMounted(context))
        co_return;
    // The dialog may stay open for long. The QPointer becomes null if the widget is destroyed
    // meanwhile, so the test after the wait never touches a dead object.
    QPointer<QWidget> screen(context);
    const DialogResult answer =
        co_await showDialog(buildHostFailureDialog(failures, repairOffered));
    if (!isConfirmed(answer) || !screen || !isMounted(screen))
        co_return;
    // The button read "retry" only when the language had that text; then it retries. Read when
    // it was pressed: the label follows a language change while the dialog is open.
    const bool retryOffered =
        !repairOffered && !translate(QStringLiteral("retry_hosts_check"), QString()).isEmpty();
    if (repairOffered) {
        // The new check starts only after the repair has returned, and no result of the repair is
        // looked at.
        co_await repairNetworkOn(screen, networkRepair());
        co_await runStartupHostCheck();
    } else if (retryOffered) {
        co_await runStartupHostCheck();
    }
}

} // namespace tesk
