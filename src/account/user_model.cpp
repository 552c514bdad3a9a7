/*
 * Keeps the current user record and derives the signed-in state, the user type and the plan
 * figures from it. Records from the secure store and from the service go through setUser, which
 * also updates a process-wide slot, reports changes and emits changed(). The operations are
 * coroutines that the model may not outlive, so they hold a QPointer and test it after a wait
 * before touching members again. Their failures go through takeFailure, which passes them on or,
 * for a session-ending reason, treats them as handled and may start a forced sign-out.
 */
#include "account/user_model.h"

#include "account/access_facts.h"
#include "account/account_peers.h"
#include "account/account_requests.h"
#include "account/user_tier.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_content.h"
#include "connection/app_context.h"
#include "connection/node_list_access.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/error_message.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/screen_presence.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QPointer>

#include <algorithm>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// The user of the model installed last, kept when the model goes.
struct LastUser {
    std::optional<User> user;
};
std::optional<User>& currentUserSlot() {
    return registry().instance<LastUser>().user;
}

QString reasonOf(const User& user) {
    return jsonString(user.data, "reason");
}

// A missing store, a missing key and a value of another type all read as false.
bool readBoolPreference(const std::shared_ptr<PreferenceStore>& store, const QString& key) {
    if (!store)
        return false;
    try {
        return store->getBoolPreference(key).value_or(false);
    } catch (const PreferenceTypeError&) {
        return false;
    }
}

// False is stored by removing the key, which readBoolPreference reads as false again. The writes
// are detached, so they may still be running when this returns.
void persistFlag(const std::shared_ptr<PreferenceStore>& store, const QString& key, bool value) {
    if (!store)
        return;
    if (value)
        detach(store->setPreference(key, true));
    else
        detach(store->removePreference(key));
}

// Newest first, with undated entries at the end. Two undated entries compare as equal, so the
// stable sort keeps their order. Dates are compared as JSON values: the text "2024-05-02" goes
// before "2024-05-01".
bool comparePointsByDate(const Json& a, const Json& b) {
    const bool aHas = a.is_object() && a.contains("date") && !a["date"].is_null();
    const bool bHas = b.is_object() && b.contains("date") && !b["date"].is_null();
    if (aHas != bHas)
        return aHas;
    if (!aHas)
        return false;
    return b["date"] < a["date"];
}

} // namespace

// The match is exact, case included; takeFailure passes failures with another text on to the
// caller.
bool isSessionEndingReason(const QString& reason) {
    return reason == QLatin1String("invalid token") || reason == QLatin1String("invalid user");
}

UserModel::UserModel(QObject* parent) : QObject(parent) {
    client_ = hostLayerClient();
    preferences_ = registry().get<PreferenceStore>();
    if (!preferences_)
        preferences_ = preferenceStoreInstance();
    context_ = registry().get<AppContext>();
    // The load completes the initial-load completer whatever happens.
    Completer<std::optional<User>> done = initialLoad_;
    QCoro::Task<std::optional<User>> load = loadStoredUser();
    // The task and the completer are parameters, not captures: the lambda object is gone after
    // this statement, while parameters live in the coroutine's frame until it ends.
    detach([](QCoro::Task<std::optional<User>> task,
              Completer<std::optional<User>> completer) -> QCoro::Task<> {
        try {
            completer.complete(co_await task);
        } catch (...) {
            completer.complete(std::nullopt);
        }
    }(std::move(load), done));
}

UserModel::~UserModel() = default;

std::shared_ptr<AnalyticsService> UserModel::analytics() {
    // A lookup that finds nothing is repeated at the next call, so a service registered after the
    // model was built is still picked up.
    if (!analytics_)
        analytics_ = registry().get<AnalyticsService>();
    return analytics_;
}

// --- Record ---------------------------------------------------------------------------------

void UserModel::setUser(std::optional<User> user) {
    // The old uid and type have to be taken before the record is replaced, because userType()
    // works on user_.
    const std::optional<QString> previousUid = user_ ? user_->uid : std::nullopt;
    const QString previousType = userType();
    user_ = std::move(user);
    // Updated before the reports and the signal, so a listener that calls currentUser() already
    // gets the new record.
    currentUserSlot() = user_;
    const std::optional<QString> uid = user_ ? user_->uid : std::nullopt;
    const QString type = userType();
    const bool uidChanged = uid != previousUid;

    auto service = analytics();
    // The analytics sink records no properties here, so both reports run at every install.
    if (uidChanged || !service || !service->userProperties().contains("uid")) {
        const QString name = user_ ? user_->name.value_or(QString()) : QString();
        const QString uidText = uid.value_or(QString());
        if (service) {
            detach(service->setUserProperty(QStringLiteral("name"), name));
            detach(service->setUserProperty(QStringLiteral("uid"), uidText));
        }
        setLogAttributes(Json{{"name", toStd(name)}, {"uid", toStd(uidText)}});
    }
    if (type != previousType || !service || !service->userProperties().contains("user_type")) {
        if (client_) {
            RefreshMark mark;
            mark.invalidate = true;
            markRefreshed(*client_, QStringLiteral("node_list"), mark);
        }
        afterUserTypeChange();
    }
    // The flag is set only when a screen and loaded nodes are there. An install that comes too
    // early leaves it unset, and the next one tries again; while it is set, installs skip the
    // revalidation.
    if (!planActive_ && remainingPlanTime() >= 1s) {
        auto nodes = registry().get<NodeListAccess>();
        if (hasScreen() && nodes && nodes->hasNodes()) {
            planActive_ = true;
            nodes->revalidateSelection();
        }
    }
    if (uidChanged && context_ && !context_->isTunneled())
        detach(context_->pushTunnelProperties());
    // Emitted last, so listeners find the record, the slot and the plan flag up to date. The
    // detached writes above may still be running.
    emit changed();
}

// Call this after the state has changed, as setUser and setFlag do: the reported type is computed
// here afresh. Menus and ad slots are skipped when their service is not registered.
void UserModel::afterUserTypeChange() {
    if (auto menus = registry().get<MenuContent>())
        menus->reloadMenus();
    if (auto content = registry().get<RemoteContent>())
        content->prepareAllAdSlots();
    reportUserType(userType());
}

void UserModel::reportUserType(const QString& type) {
    if (auto service = analytics())
        detach(service->setUserProperty(QStringLiteral("user_type"), type));
    setLogAttributes(Json{{"user_type", toStd(type)}});
}

// Works on its own copy and touches no member, so the write can finish after the model is gone.
// Callers test their QPointer afterwards.
QCoro::Task<> UserModel::saveUser(User user) {
    co_await secureWrite(toJsonText(userToJson(user)), keys::user);
}

QCoro::Task<std::optional<User>> UserModel::loadStoredUser() {
    QPointer<UserModel> self(this);
    try {
        const std::optional<Json> stored = co_await secureReadJson(keys::user);
        if (!self)
            co_return std::nullopt;
        if (stored && stored->is_object()) {
            User user = parseStoredUser(*stored);
            // An empty "data" marks the form signOut keeps for an administrator. Only its roles
            // are taken, for countsAsAdmin; the record is not installed, so the user stays signed
            // out after a restart.
            if (user.data.is_object() && user.data.empty()) {
                retainedRoles_ = user.roles;
            } else {
                setUser(std::move(user));
            }
        }
    } catch (...) {
        logDebug(QStringLiteral("stored user: ") + describeError(std::current_exception()));
    }
    if (!self)
        co_return std::nullopt;
    // A copy: g++ 12 moves from a data member named in co_return.
    std::optional<User> current = user_;
    co_return current;
}

// --- Derived state --------------------------------------------------------------------------

bool UserModel::isSignedIn() const {
    if (!user_)
        return false;
    const User& user = *user_;
    const QString uid = user.uid.value_or(QString());
    if (uid.isEmpty() || uid == QLatin1String("0"))
        return false;
    if (user.name.value_or(QString()).isEmpty() || user.token.isEmpty())
        return false;
    // A record that is not "ok" still counts as signed in when its reason is that the plan ran
    // out: the account remains, and userType puts it on the free tier.
    return jsonString(user.data, "status") == QLatin1String("ok") || planRanOut(reasonOf(user));
}

// The order of the checks sets the precedence: no session, then new user, then the tier. A
// signed-in "vip" with ten days left stays "vip". With the plan over it drops to the free tier,
// and becomes "free_purchased" if neverPurchased() is false.
QString UserModel::userType() {
    if (!isSignedIn())
        return user_ ? QStringLiteral("guest") : QStringLiteral("anonymous");
    if (isNewUser())
        return QStringLiteral("new");
    QString type;
    if (planRanOut(reasonOf(*user_)) || remainingPlanTime() < 1s || !user_->type)
        type = userTierText(UserTier::Free);
    else
        type = *user_->type;
    if (parseUserTier(type) == UserTier::Free && !neverPurchased())
        type = QStringLiteral("free_purchased");
    return type;
}

bool UserModel::isAdmin() const {
    return user_ && user_->roles.contains(QStringLiteral("admin"));
}

// Adds the roles loadStoredUser kept from a signed-out administrator, so this can be true with no
// record installed, when isAdmin is false.
bool UserModel::countsAsAdmin() const {
    return isAdmin() || retainedRoles_.contains(QStringLiteral("admin"));
}

std::chrono::milliseconds UserModel::remainingPlanTime() const {
    if (!user_)
        return 0ms;
    // Read once, so that a record without an end time compares now with itself and gives exactly
    // zero.
    const QDateTime now = Clock::now();
    const QDateTime end = user_->endTime.value_or(now);
    if (!end.isValid())
        return 0ms;
    const qint64 left = now.msecsTo(end);
    // Less than a second counts as over, and so does an end in the past, where the difference is
    // negative: 999 gives 0, 1500 stays 1500. A caller testing against 1s therefore sees either a
    // running plan or zero.
    if (left < 1000)
        return 0ms;
    return std::chrono::milliseconds(left);
}

namespace {
// isNoDataLeft compares with this very text, so dataLeftText has to return it in each case where
// nothing is left.
const QString kNoDataLeft = QStringLiteral("0 B");
} // namespace

QString UserModel::dataLeftText() const {
    if (!user_)
        return kNoDataLeft;
    // Unlimited traffic is sorted out first, since the comparison below dereferences flow.
    if (!user_->flow)
        return QStringLiteral("∞");
    if (*user_->flow <= 0)
        return kNoDataLeft;
    const QString text = formatByteSize(*user_->flow);
    return text.isEmpty() ? kNoDataLeft : text;
}

bool isNoDataLeft(const QString& dataLeftText) {
    return dataLeftText == kNoDataLeft;
}

// The store is read on the first call only. Afterwards the slot answers, so a change made directly
// in the store goes unnoticed.
bool UserModel::cachedFlag(std::optional<bool>& slot, const QString& key) {
    if (!slot)
        slot = readBoolPreference(preferences_, key);
    return *slot;
}

// The flag is stored only when it changes the user type; what listeners see follows that type.
void UserModel::setFlag(std::optional<bool>& slot, const QString& key, bool value) {
    const QString before = userType();
    // The slot has to change before userType() is asked again, because that reads the flags. For a
    // signed-in user on the free tier, neverPurchased going from true to false gives
    // "free_purchased"; for a "vip" with time left the type stays, and only the slot changes.
    slot = value;
    if (userType() == before)
        return;
    afterUserTypeChange();
    persistFlag(preferences_, key, value);
}

bool UserModel::isNewUser() {
    return cachedFlag(newUser_, keys::isNewUser);
}

bool UserModel::neverPurchased() {
    return cachedFlag(neverPurchased_, keys::userNeverPurchased);
}

void UserModel::setNewUser(bool value) {
    setFlag(newUser_, keys::isNewUser, value);
}

void UserModel::setNeverPurchased(bool value) {
    setFlag(neverPurchased_, keys::userNeverPurchased, value);
}

void UserModel::setPointsHistory(Json entries) {
    // Any other shape becomes an empty list, so the sort and the readers can rely on an array.
    if (!entries.is_array())
        entries = Json::array();
    std::stable_sort(entries.begin(), entries.end(), comparePointsByDate);
    pointsHistory_ = std::move(entries);
}

// --- Operations -----------------------------------------------------------------------------

QCoro::Task<> UserModel::refreshUserStatus(UserStatusOptions options) {
    // lastRefresh_ is set in adoptServiceRecord, after the save, so a failed request does not
    // start the interval. With a minimum of 60 s and a refresh 45 s ago this returns without
    // asking; without a minimum or an earlier refresh it goes on.
    if (options.minInterval && lastRefresh_ &&
        lastRefresh_->addMSecs(options.minInterval->count()) > Clock::now())
        co_return;
    QPointer<UserModel> self(this);
    // A token in the options wins over the installed one, so the status can be fetched for a
    // session that is not installed yet.
    const QString token = options.token.value_or(user_ ? user_->token : QString());
    try {
        User user =
            co_await fetchUserStatus(client_, token, options.devices, options.node, options.used);
        if (!self)
            co_return;
        // Set before the record is adopted, so the type setUser computes for it already counts the
        // user as new.
        if (options.markNew) {
            setNewUser(true);
            setNeverPurchased(true);
        }
        if (!co_await adoptServiceRecord(user))
            co_return;
        // Runs inside the try block: an exception from the callback is handled like a failed
        // request.
        if (options.onDone)
            options.onDone(user_ ? *user_ : user);
        busy_ = false;
        emit changed();
    } catch (...) {
        if (!self)
            co_return;
        busy_ = false;
        handleUserError(std::current_exception(), options.onError, true, options.reasonCheck);
    }
}

// Installs first and saves afterwards, so listeners need not wait for the store. False means the
// model went during the save, and the caller must not touch its members.
QCoro::Task<bool> UserModel::adoptServiceRecord(User user) {
    QPointer<UserModel> self(this);
    setUser(user);
    co_await saveUser(user);
    if (!self)
        co_return false;
    lastRefresh_ = Clock::now();
    if (planRanOut(reasonOf(user)) && context_)
        detach(context_->disconnect(true));
    co_return true;
}

QCoro::Task<bool> UserModel::signOut(bool localOnly) {
    if (!apiEnvironment().hostChosen)
        co_return false;
    QPointer<UserModel> self(this);
    // Both are copied out before the record is cleared, because the session's deletion at the
    // service needs them afterwards.
    QString tokenId;
    QString token;
    if (user_) {
        const Json& data = user_->data;
        if (data.is_object() && data.contains("token") && data["token"].is_object()) {
            const Json& id = data["token"].value("id", Json());
            // The id may be a number or a text. With neither, tokenId stays empty and no deletion
            // is requested.
            if (id.is_number_integer())
                tokenId = QString::number(id.get<qint64>());
            else if (id.is_string())
                tokenId = fromStd(id.get<std::string>());
        }
        token = user_->token;
    }
    std::optional<Json> kept;
    // Has to come before setUser(std::nullopt), since isAdmin() reads the record.
    if (isAdmin() && user_)
        kept = userToJson(*user_);
    // Cleared before the first wait, so listeners see the signed-out state at once and keep it
    // even if a later step fails.
    setUser(std::nullopt);
    pointsHistory_ = Json::array();

    bool ended = false;
    try {
        if (!kept) {
            co_await secureDelete(registry().get<SecureStore>(), keys::user);
        } else {
            // Parsed without "data", the record gets an empty data map, the mark by which
            // loadStoredUser takes over the roles and nothing else.
            kept->erase("data");
            co_await saveUser(parseStoredUser(*kept));
        }
        if (!self)
            co_return false;
        // The context stays while its disconnect runs, with or without this model.
        const std::shared_ptr<AppContext> context = context_;
        // The disconnect is started here and awaited at the end, so the store reset and the
        // session's deletion do not wait for it.
        std::optional<QCoro::Task<>> disconnecting;
        if (context && context->isTunneled())
            disconnecting.emplace(context->disconnect(true));
        if (hasScreen()) {
            if (auto store = registry().get<StoreAccounts>()) {
                store->resetAccesses();
                store->resetStore();
            }
        }
        if (!localOnly && !tokenId.isEmpty())
            detach(deleteSessionQuietly(tokenId, token));
        if (disconnecting)
            co_await *disconnecting;
        // Reached only when no step threw; otherwise the result is false although the record is
        // already cleared.
        ended = true;
    } catch (...) {
        logDebug(QStringLiteral("sign-out: ") + describeError(std::current_exception()));
    }
    if (self)
        emit changed();
    co_return ended;
}

// The policy has dealt with a failure by the time it is thrown; nobody is waiting for it.
QCoro::Task<> UserModel::deleteSessionQuietly(QString tokenId, QString token) {
    try {
        QCoro::Task<bool> deletion = deleteSessionToken(tokenId, token);
        (void)co_await std::move(deletion);
    } catch (...) {
        // Shown or signed out already by the policy.
    }
}

QCoro::Task<bool> UserModel::deleteSessionToken(QString tokenId, std::optional<QString> token) {
    // While another operation holds busy_, the call gives false without asking the service.
    if (busy_)
        co_return false;
    busy_ = true;
    QPointer<UserModel> self(this);
    const QString sessionToken = token.value_or(user_ ? user_->token : QString());
    std::exception_ptr failure;
    try {
        User user = co_await requestTokenDelete(client_, sessionToken, tokenId);
        // The service has answered the deletion by now, so the result is true even without a model
        // to update.
        if (!self)
            co_return true;
        // signOut clears the record before it starts its deletion. Without this test the answer
        // would install a record again and undo the sign-out.
        if (isSignedIn()) {
            setUser(user);
            co_await saveUser(user);
            if (!self)
                co_return true;
        }
        busy_ = false;
        emit changed();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // Cleared before the throw: throwFailure does not return, and a flag left set would turn away
    // later deletions.
    busy_ = false;
    throwFailure(failure);
}

// Decides who deals with a failure. Null means it is handled: the session has ended and, if there
// is a screen, a forced sign-out has been started. Otherwise the result is the exception to show,
// which is the original one or, when that carries no message, a general one.
std::exception_ptr UserModel::takeFailure(std::exception_ptr error, bool reasonCheck) {
    const std::optional<QString> message = errorMessageOf(error);
    if (!message)
        return std::make_exception_ptr(
            ServerReasonException(translate(QStringLiteral("unexpected_error"))));
    // Needs a signed-in user, so a late answer that arrives after the sign-out does not start
    // another one.
    if (reasonCheck && isSessionEndingReason(*message) && isSignedIn()) {
        if (hasScreen())
            detach(forceSignOut());
        return nullptr;
    }
    return error;
}

// Leaves by an exception in every case. HandledFailure tells the caller that nothing is left to
// show; any other exception is the one to show. changed() is emitted first, since nothing runs
// after the throw.
void UserModel::throwFailure(std::exception_ptr error, bool notify) {
    const std::exception_ptr shown = takeFailure(std::move(error));
    if (!shown)
        throw HandledFailure();
    if (notify)
        emit changed();
    std::rethrow_exception(shown);
}

// The counterpart of throwFailure for callers with a callback. For a failure takeFailure has
// handled, neither the callback nor the signal runs.
void UserModel::handleUserError(std::exception_ptr error, ErrorCallback onError, bool notify,
                                bool reasonCheck) {
    const std::exception_ptr shown = takeFailure(std::move(error), reasonCheck);
    if (!shown)
        return;
    if (onError)
        onError(shown);
    if (notify)
        emit changed();
}

// Like handleUserError, except that the listeners of the access model are notified instead of this
// model's own.
void UserModel::handleAccessError(AccessListModel* accessModel, std::exception_ptr error,
                                  ErrorCallback onError, bool notify) {
    const std::exception_ptr shown = takeFailure(std::move(error));
    if (!shown)
        return;
    if (onError)
        onError(shown);
    if (notify && accessModel)
        accessModel->notifyListeners();
}

QCoro::Task<> UserModel::forceSignOut() {
    // Several requests can fail for the same reason at nearly the same time. The first shows the
    // notice and signs out; the others return here.
    if (forcedSignOutRunning_)
        co_return;
    forcedSignOutRunning_ = true;
    QPointer<UserModel> self(this);
    try {
        if (auto notice = registry().get<SessionEndNotice>())
            co_await notice->showDeviceLoggedOut();
        // The notice was awaited, so the model may be gone by now. The sign-out is local only: the
        // service has already refused this session, and no deletion is requested.
        if (self)
            (void)co_await signOut(true);
    } catch (...) {
        logDebug(QStringLiteral("forced sign-out: ") + describeError(std::current_exception()));
    }
    if (self)
        forcedSignOutRunning_ = false;
}

QCoro::Task<> UserModel::loadAccesses(AccessListModel* accessModel, QString token) {
    if (!accessModel || accessModel->isLoading())
        co_return;
    // Set before the wait, so a second call during the request returns at once. Each later path on
    // which the access model still exists has to clear it.
    accessModel->setLoading(true);
    // Either model may be gone when the answer arrives.
    const std::weak_ptr<const void> accessAlive = accessModel->lifetime();
    QPointer<UserModel> self(this);
    try {
        const Json answer = co_await fetchAccesses(client_, token);
        // The access model is held by a plain pointer, so once its lifetime has expired not even
        // the loading flag may be touched.
        if (accessAlive.expired())
            co_return;
        if (!self) {
            // No flags to derive; a later load must not find the access model still loading.
            accessModel->setLoading(false);
            co_return;
        }
        takeAccesses(*accessModel, answer);
    } catch (...) {
        if (accessAlive.expired())
            co_return;
        accessModel->setLoading(false);
        if (self)
            handleAccessError(accessModel, std::current_exception());
    }
}

void UserModel::takeAccesses(AccessListModel& accessModel, const Json& answer) {
    accessModel.beginLoad(answer);
    // New-user candidate: none while undecided.
    const std::optional<QDateTime> init = user_ ? user_->init : std::nullopt;
    const std::optional<QString> oid = user_ ? user_->oid : std::nullopt;
    std::optional<bool> newUser;
    // Without a start time the user cannot be shown to be new, so the answer is settled before the
    // loop.
    if (!init)
        newUser = false;
    bool never = true;
    bool listed = false;
    const Json accesses =
        answer.is_object() ? answer.value("accesses", Json::array()) : Json::array();
    if (accesses.is_array()) {
        for (const Json& access : accesses) {
            const AccessFacts facts = accessModel.parseAccess(access);
            const bool enabled = facts.state == QLatin1String("enable");
            // An access in any other state influences neither the flags nor the lists.
            if (!enabled && facts.state != QLatin1String("disable"))
                continue;
            if (facts.paidRmb > 0)
                never = false;
            if (newUser == true) {
                // A second counted access rules out a new user, so only a single one can leave the
                // flag true.
                newUser = false;
            } else if (!newUser) {
                // Runs for the first counted access only: !newUser tests for a missing value, not
                // for false. The access must be the user's current order and be paid less than
                // 2000 ms after init: with init at 10:00:00.000, a payment at 10:00:01.500 gives
                // true and one at 10:00:02.000 gives false.
                newUser = facts.paidAt && init && init->msecsTo(*facts.paidAt) < 2000 &&
                          facts.oid && oid && *facts.oid == *oid;
            }
            accessModel.addParsedAccess(enabled);
            listed = true;
        }
    }
    // An answer without counted accesses leaves both flags as they were.
    if (listed) {
        setNeverPurchased(never);
        if (newUser)
            setNewUser(*newUser);
    }
    // Sorting and clearing the loading flag come before the notification, so listeners find the
    // finished lists.
    accessModel.sortLists();
    accessModel.setLoading(false);
    accessModel.notifyListeners();
}

// --- Process-wide model ---------------------------------------------------------------------

UserModel* userModelOf(const QObject*) {
    // The argument is not used. The registry owns the model, so the plain pointer must not be kept
    // beyond the next installUserModel.
    if (auto model = registry().get<UserModel>())
        return model.get();
    installUserModel(std::make_shared<UserModel>());
    return registry().get<UserModel>().get();
}

void installUserModel(std::shared_ptr<UserModel> model) {
    // Read before the last line moves the model away. The same object is registered under both
    // types, so the two entries have to be replaced together.
    currentUserSlot() = model ? model->user() : std::nullopt;
    registry().replaceSingleton<SessionSource>(model);
    registry().replaceSingleton<UserModel>(std::move(model));
}

bool hasUserModel() {
    return registry().isRegistered<UserModel>();
}

// Answers for any installed record, signed in or not; a missing name or uid, as with a guest,
// becomes empty text.
std::optional<SessionFacts> UserModel::currentSession() const {
    if (!user_)
        return std::nullopt;
    return SessionFacts{user_->token, user_->name.value_or(QString()),
                        user_->uid.value_or(QString())};
}

// Wraps the reason as an exception so that it meets the same decision as a failed request. The
// result is dropped, so a reason that does not end the session has no effect here.
void UserModel::rejectSession(const QString& reason) {
    (void)takeFailure(std::make_exception_ptr(ServerReasonException(reason)));
}

// The reference is to the slot itself, into which setUser assigns. Copy the value to keep it
// across a change of user.
const std::optional<User>& currentUser() {
    return currentUserSlot();
}

} // namespace tesk
