#pragma once

#include "api/host_lists.h"
#include "core/completer.h"
#include "core/json.h"
#include "core/store_key_check.h"
#include "ui/dialogs/dialog_host.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace tesk {

class AccessListModel;
class UserModel;

// How long the launch ad waits for the ads to load.
inline constexpr std::chrono::milliseconds kLaunchAdWaitLimit{60000};

// The failure summary of a discovery that found no host; none when a host was found.
using LaunchFailures = std::optional<std::vector<ProbeResult>>;

// The launch of this process: the progress and error text the start-up screen shows, and the
// marks that let each stage run once. The stages chain through callbacks (discovery, the consent
// dialog), so the state outlives any one start-up screen.
class LaunchState : public QObject {
    Q_OBJECT
public:
    int progress() const { return progress_; }
    const QString& errorText() const { return errorText_; }

    // Adds one step and tells the start-up screen.
    void advance();
    void setErrorText(const QString& text);

    bool started = false;
    bool initialDataStarted = false;
    // Read as the launch begins, ahead of the writes the launch queues on the store's thread.
    std::optional<Completer<std::optional<StoreRecoveryNotice>>> recoveryNotice;

    // Forgets everything (tests).
    void reset();

signals:
    void changed();

private:
    int progress_ = 0;
    QString errorText_;
};

LaunchState& launchState();

// The three stages.
QCoro::Task<> startLaunchSequence();
QCoro::Task<> loadInitialData(LaunchFailures failures = std::nullopt);
QCoro::Task<> finishLaunch(LaunchFailures failures);

// The consent loop: the dialog until the user agrees, then finishLaunch again.
QCoro::Task<> showPrivacyPolicy(LaunchFailures failures);
QCoro::Task<> onPrivacyPolicyAnswered(DialogResult answer, LaunchFailures failures);
// The preference "privacyPolicyAgreed", false when absent.
bool isPrivacyPolicyAgreed();
// After consent: waits for the ads to load (500 ms apart, at most 120 times), then shows the
// slot "launch".
QCoro::Task<> showLaunchAd();
// The error callback of the launch's status check: a failed request, "invalid token" or
// "invalid user" signs the stored user out locally (only while a host is chosen).
void onUserStatusFailed(std::exception_ptr error);
// What follows the status check of a launch or a re-initialisation: a plan without time left
// is marked inactive, the nodes load for that state, and a signed-in user's accesses (asked for
// with `keptToken`) join `pending`. Gives whether the user is signed in.
bool startPlanDependentLoads(UserModel& users, AccessListModel* access, const QString& keptToken,
                             std::vector<QCoro::Task<>>& pending);

// Clean-up after the first screen.
// The legacy file: the support folder (else the documents folder), the app word and ".json";
// none when the app word holds anything but letters, digits, "_" and "-".
std::optional<QString> legacyFilePath();
QCoro::Task<> deleteFileWithRetries(QString file, int retries = 5);
// Drops the stale entries of the stored pending transactions; deletes the key when none is left.
QCoro::Task<> prunePendingTransactions();
// No "transactionDate", or a date (milliseconds since the epoch) more than 3 days ago.
bool isStalePendingTransaction(const Json& entry);
// Removes the preference unless the table of stored keys keeps it.
QCoro::Task<> purgePreference(QString key);

} // namespace tesk
