#pragma once

#include "account/user.h"
#include "core/completer.h"
#include "core/json.h"
#include "core/session_source.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class AccessListModel;
class AnalyticsService;
class ApiClient;
class AppContext;
class PreferenceStore;

// An operation's failure as a screen receives it: an ApiException, a ServerReasonException, or
// the ServerReasonException with the translated "unexpected_error" that replaces an error
// without a readable message. Its message is the text a screen shows.
using ErrorCallback = std::function<void(std::exception_ptr)>;
using UserCallback = std::function<void(const User&)>;

// What an account operation throws when its failure needs nothing more from the caller: the
// failure signed the user out behind the device-logged-out dialog, which is all the user sees,
// or the user model is gone.
class HandledFailure : public std::exception {
public:
    const char* what() const noexcept override { return "failure already handled"; }
};

// The options of refreshUserStatus; all optional. A caller that wants its own value in the
// completion callback captures it there.
struct UserStatusOptions {
    // Nothing happens while the last refresh is younger than this.
    std::optional<std::chrono::milliseconds> minInterval;
    ErrorCallback onError;
    UserCallback onDone;
    // Default: the current record's token, else "".
    std::optional<QString> token;
    // Asks the service for the account's device sessions.
    bool devices = false;
    bool used = false;
    std::optional<QString> node;
    // Sets the new-user and never-purchased flags before the answer is installed (sign-up).
    bool markNew = false;
    // Off: "invalid token" and "invalid user" do not force a sign-out; the caller decides.
    bool reasonCheck = true;
};

// The user's session notifier: the current record, the session state and user type derived
// from it, the status refresh, sign-out and the error handler of every account operation.
class UserModel : public QObject, public SessionSource {
    Q_OBJECT
public:
    // Takes the API client, the preference store and the app context from the service registry
    // and starts loading the stored record.
    explicit UserModel(QObject* parent = nullptr);
    ~UserModel() override;

    // --- The record ------------------------------------------------------------------------

    const std::optional<User>& user() const { return user_; }
    // Installs a record (or none) and reacts to the change: analytics and log attributes, menus
    // and ads when the user type changed, the node re-validation when plan time came back, and
    // the tunnel properties when the user changed.
    void setUser(std::optional<User> user);
    // Writes the stored form under "user"; failures are not reported.
    QCoro::Task<> saveUser(User user);
    // Reads "user" from the secure store and installs it; a stored record with an empty
    // "data" (an administrator's sign-out) only gives its roles. Errors are ignored.
    QCoro::Task<std::optional<User>> loadStoredUser();
    // Completed once the load started at construction has ended.
    Completer<std::optional<User>> initialLoad() const { return initialLoad_; }

    // --- Derived state ---------------------------------------------------------------------

    bool isSignedIn() const;
    // "anonymous", "guest", "new", "free", "free_purchased" or the access type.
    QString userType();
    bool isAdmin() const;
    // The custom-host rule's administrator: isAdmin, or the retained roles hold "admin".
    bool countsAsAdmin() const;
    // Plan end minus now; zero without a record, on error, or below one second.
    std::chrono::milliseconds remainingPlanTime() const;
    // The remaining traffic: "0 B" without a record or with none left, "∞" when unlimited,
    // else the formatted byte count.
    QString dataLeftText() const;

    bool isNewUser();
    bool neverPurchased();
    // Set a flag; when the user type changes, rebuild menus and ads and persist the flag.
    void setNewUser(bool value);
    void setNeverPurchased(bool value);

    bool planActive() const { return planActive_; }
    void setPlanActive(bool active) { planActive_ = active; }

    bool busy() const { return busy_; }
    // Sign-in, sign-up, password change by code and contact confirmation set it before their
    // first request; the status refresh that follows clears it.
    void setBusy(bool busy) { busy_ = busy; }

    const QSet<QString>& retainedRoles() const { return retainedRoles_; }
    const std::optional<QDateTime>& lastStatusRefresh() const { return lastRefresh_; }

    // Points history: entries sorted by "date", greatest first, entries without one last.
    const Json& pointsHistory() const { return pointsHistory_; }
    void setPointsHistory(Json entries);
    bool pointsHistoryLoading() const { return pointsLoading_; }
    void setPointsHistoryLoading(bool loading) { pointsLoading_ = loading; }

    // --- Operations ------------------------------------------------------------------------

    QCoro::Task<> refreshUserStatus(UserStatusOptions options = {});
    // Installs and stores a record the service just gave, as a status refresh does: the last
    // refresh is now, and a record whose plan ran out disconnects the tunnel. False when the
    // model was destroyed meanwhile.
    QCoro::Task<bool> adoptServiceRecord(User user);
    // Ends the session (only while an API host is chosen). Without `localOnly` the session is
    // also deleted on the service, without waiting. True once the session has ended; false
    // without a chosen host, or when a step failed (it is logged).
    QCoro::Task<bool> signOut(bool localOnly = false);
    // Deletes one device session on the service (of `token`, default the record's); nothing
    // while busy. True once it is deleted; false when it did not run, or failed after the model
    // was destroyed. A failure goes through takeFailure, notifies the listeners and is thrown
    // (HandledFailure when there is nothing to show).
    QCoro::Task<bool> deleteSessionToken(QString tokenId,
                                         std::optional<QString> token = std::nullopt);
    // The one error policy of the account and access operations. Gives the failure as the
    // caller shows it: an error without a readable message becomes a ServerReasonException with
    // the translated "unexpected_error". With `reasonCheck`, "invalid token" and "invalid user"
    // sign a signed-in user out behind the device-logged-out dialog instead, and give none:
    // nothing else is shown and nobody is notified.
    std::exception_ptr takeFailure(std::exception_ptr error, bool reasonCheck = true);
    // The policy for operations whose error travels to their caller: the failure to show is
    // thrown, the listeners notified first when `notify`; HandledFailure when there is none.
    [[noreturn]] void throwFailure(std::exception_ptr error, bool notify = true);
    // The policy for callers that take callbacks: the failure to show goes to `onError`, then
    // the model's listeners are notified when `notify`.
    void handleUserError(std::exception_ptr error, ErrorCallback onError = {}, bool notify = true,
                         bool reasonCheck = true);
    // The same for the access model's operations; its listeners are the ones notified.
    void handleAccessError(AccessListModel* accessModel, std::exception_ptr error,
                           ErrorCallback onError = {}, bool notify = true);
    // Loads the user's accesses into the access model and derives the two flags from them. The
    // answer changes nothing of a model destroyed while it was on its way.
    QCoro::Task<> loadAccesses(AccessListModel* accessModel, QString token);

    void notifyListeners() { emit changed(); }

    // The session the request layer, the texts and the tunnel core see.
    std::optional<SessionFacts> currentSession() const override;
    // The service ended the session: the same path as an account operation's error.
    void rejectSession(const QString& reason) override;

signals:
    void changed();

private:
    std::shared_ptr<AnalyticsService> analytics();
    void reportUserType(const QString& type);
    void afterUserTypeChange();
    bool cachedFlag(std::optional<bool>& slot, const QString& key);
    void setFlag(std::optional<bool>& slot, const QString& key, bool value);
    QCoro::Task<> forceSignOut();
    QCoro::Task<> deleteSessionQuietly(QString tokenId, QString token);
    void takeAccesses(AccessListModel& accessModel, const Json& answer);

    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<AnalyticsService> analytics_;
    Completer<std::optional<User>> initialLoad_;
    bool planActive_ = true;
    std::optional<User> user_;
    std::optional<bool> newUser_;
    std::optional<bool> neverPurchased_;
    Json pointsHistory_ = Json::array();
    bool busy_ = false;
    bool pointsLoading_ = false;
    std::optional<QDateTime> lastRefresh_;
    QSet<QString> retainedRoles_;
    // One device-logged-out dialog at a time, however many requests fail with the session.
    bool forcedSignOutRunning_ = false;
};

// The process's user model, held by the service registry (the composition root creates it);
// created on first use where no root ran (a background run, tests).
UserModel* userModelOf(const QObject* context = nullptr);
// Makes `model` the process's model and its session source; none forgets both.
void installUserModel(std::shared_ptr<UserModel> model);
// Whether a model exists, without creating one.
bool hasUserModel();

// The record last installed, for code without access to the model.
const std::optional<User>& currentUser();

// Whether a dataLeftText() tells that no traffic is left (exactly "0 B").
bool isNoDataLeft(const QString& dataLeftText);

// Whether an error's message is exactly one of the two reasons that end the session.
bool isSessionEndingReason(const QString& reason);

} // namespace tesk
