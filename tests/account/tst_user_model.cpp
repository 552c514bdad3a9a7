#include "account/access_facts.h"
#include "account/user_model.h"
#include "api/api_errors.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "support/recording_parts.h"

#include "account_fixture.h"

#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// An access model that keeps the orders it is handed, read with the lenient facts.
class RecordingAccessModel : public AccessListModel {
public:
    // Public and plain so that tests can read them directly; a load that ended properly has to
    // leave this false.
    bool loading = false;
    // Stays null until beginLoad runs, which lets a test tell an answer that never arrived from
    // one that was empty.
    Json raw;
    std::vector<AccessFacts> enabled;
    std::vector<AccessFacts> disabled;
    // One load is expected to raise this by exactly one, however many orders it brings.
    int notifications = 0;

    bool isLoading() const override { return loading; }
    void setLoading(bool value) override { loading = value; }
    // A new load starts from empty lists, so orders from an earlier answer don't pile up.
    void beginLoad(const Json& answer) override {
        raw = answer;
        enabled.clear();
        disabled.clear();
    }
    // Remembers the parsed order for addParsedAccess, which takes only a flag. The two calls must
    // therefore alternate for each order; one that is parsed but not added ends up in neither
    // list.
    AccessFacts parseAccess(const Json& access) override {
        last_ = readAccessFacts(access);
        return last_;
    }
    void addParsedAccess(bool isEnabled) override {
        (isEnabled ? enabled : disabled).push_back(last_);
    }
    // Does nothing on purpose: the lists stay in the order in which they were filled.
    void sortLists() override {}
    void notifyListeners() override { ++notifications; }

private:
    AccessFacts last_;
};

QString messageOf(std::exception_ptr error) {
    return errorMessageOf(error).value_or(QStringLiteral("<none>"));
}

} // namespace

class UserModelTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    void signedInTest_data() {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("signedIn");
        // The baseline. The rows below spoil one condition at a time to show that uid, name, token
        // and status all count.
        QTest::newRow("ok") << "42"
                            << "alice"
                            << "t"
                            << "ok"
                            << "" << true;
        // "0" is present and not empty, yet counts as no user, just like the missing uid in the
        // next row.
        QTest::newRow("uid 0") << "0"
                               << "alice"
                               << "t"
                               << "ok"
                               << "" << false;
        QTest::newRow("no uid") << ""
                                << "alice"
                                << "t"
                                << "ok"
                                << "" << false;
        QTest::newRow("empty name") << "42"
                                    << ""
                                    << "t"
                                    << "ok"
                                    << "" << false;
        QTest::newRow("empty token") << "42"
                                     << "alice"
                                     << ""
                                     << "ok"
                                     << "" << false;
        // Status is compared with its letter case. "OK" is not "ok", and the reason "expired" is
        // not one that keeps a failed status signed in.
        QTest::newRow("status case") << "42"
                                     << "alice"
                                     << "t"
                                     << "OK"
                                     << "expired" << false;
        // A failed status still counts as signed in when the reason is exactly "not flow" or "not
        // time": the plan has run out, not the session. The capital N in the last row breaks that
        // match.
        QTest::newRow("not flow") << "42"
                                  << "alice"
                                  << "t"
                                  << "fail"
                                  << "not flow" << true;
        QTest::newRow("not time") << "42"
                                  << "alice"
                                  << "t"
                                  << "fail"
                                  << "not time" << true;
        QTest::newRow("reason case") << "42"
                                     << "alice"
                                     << "t"
                                     << "fail"
                                     << "Not flow" << false;
    }

    void signedInTest() {
        QFETCH(QString, uid);
        QFETCH(QString, name);
        QFETCH(QString, token);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(bool, signedIn);
        UserModel* model = fixture.makeModel();
        // With no user at all the type is "anonymous". A user who is set but fails the sign-in
        // test gives "guest" further down.
        QCOMPARE(model->userType(), QStringLiteral("anonymous"));
        User user = signedInUser();
        user.uid = uid;
        user.name = name;
        user.token = token;
        // Replaces the whole data object, so nothing but this status and reason can influence the
        // outcome.
        user.data = Json{{"status", toStd(status)}, {"reason", toStd(reason)}};
        model->setUser(user);
        QCOMPARE(model->isSignedIn(), signedIn);
        if (!signedIn)
            QCOMPARE(model->userType(), QStringLiteral("guest"));
        // The shared current user follows setUser even when the record doesn't count as signed in,
        // including those with uid "0" or an empty one.
        QVERIFY(currentUser());
        QCOMPARE(currentUser()->uid, std::optional<QString>(uid));
    }

    void userType_data() {
        QTest::addColumn<int>("daysLeft");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("neverPurchased");
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<QString>("type");
        QTest::newRow("plan running") << 10 << "" << false << false << "vip";
        QTest::newRow("past end, never purchased") << -1 << "" << true << false << "free";
        // Differs from the row above only in neverPurchased, which alone decides between "free"
        // and "free_purchased".
        QTest::newRow("past end, purchased before")
            << -1 << "" << false << false << "free_purchased";
        // The reason outweighs the date: ten days remain, but the type is "free" and not "vip".
        QTest::newRow("not time") << 10 << "not time" << true << false << "free";
        // The new-user flag wins over an ended plan; without it this row would match "past end,
        // purchased before".
        QTest::newRow("new user") << -1 << "" << false << true << "new";
    }

    void userType() {
        QFETCH(int, daysLeft);
        QFETCH(QString, reason);
        QFETCH(bool, neverPurchased);
        QFETCH(bool, newUser);
        QFETCH(QString, type);
        UserModel* model = fixture.makeModel();
        User user = signedInUser();
        user.endTime = Clock::now().addDays(daysLeft);
        // An empty reason keeps the data that signedInUser supplies, so those rows depend on the
        // end time and the flags.
        if (!reason.isEmpty())
            user.data = Json{{"status", "fail"}, {"reason", toStd(reason)}};
        model->setUser(user);
        QVERIFY(model->isSignedIn());
        model->setNeverPurchased(neverPurchased);
        model->setNewUser(newUser);
        QCOMPARE(model->userType(), type);
        // Remaining time follows the end time alone. In the "not time" row it is still positive
        // although the type is already "free".
        QCOMPARE(model->remainingPlanTime() > 0ms, daysLeft > 0);
    }

    void typeChangePersistsFlags() {
        UserModel* model = fixture.makeModel();
        auto menus = install<RecordingMenus>();
        // A reference, so each later read sees the count at that moment.
        const int& menuReloads = menus->menuReloads;
        // No type change while nobody is signed in: nothing is written (sign-up marks new early).
        model->setNewUser(true);
        QVERIFY(!preferenceStoreInstance()->hasPreference(QStringLiteral("isNewUser")));
        QCOMPARE(menuReloads, 0);

        // The flag set before anyone was signed in now takes effect, and the type goes straight
        // from "anonymous" to "new".
        model->setUser(signedInUser());
        QCOMPARE(model->userType(), QStringLiteral("new"));
        model->setNewUser(false);
        QCOMPARE(model->userType(), QStringLiteral("vip"));
        // A cleared flag leaves no stored key at all, rather than a stored false.
        QVERIFY(!preferenceStoreInstance()->hasPreference(QStringLiteral("isNewUser")));
        model->setNewUser(true);
        QCOMPARE(preferenceStoreInstance()->getBoolPreference(QStringLiteral("isNewUser")),
                 std::optional<bool>(true));
        // The type changed three times since sign-in: to "new", to "vip" and back. The test asks
        // for at least two reloads, so it doesn't pin the exact number.
        QVERIFY(menuReloads >= 2);
    }

    void statusRefreshInstallsAndSaves() {
        fixture.service->handle(QStringLiteral("/api/v3/user/get"), [](const RecordedRequest&) {
            Json answer = statusAnswer();
            // Removes only the token text; the token object itself stays, and without it the
            // answer would be rejected, as errorsWithoutMessageBecomeUnexpected shows.
            answer["token"].erase("token");
            return FakeAnswer::json(answer);
        });
        UserModel* model = fixture.makeModel();
        int done = 0;
        UserStatusOptions options;
        // No user is set on this model, so the request depends on the token given here.
        options.token = QStringLiteral("given-token");
        options.devices = true;
        options.onDone = [&](const User& user) {
            // Counted before the comparison because a failing QCOMPARE returns from the lambda,
            // not from the test.
            ++done;
            QCOMPARE(user.token, QStringLiteral("given-token"));
        };
        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QCOMPARE(done, 1);
        QVERIFY(model->isSignedIn());
        // An answer without its token keeps the one the request was made with.
        QCOMPARE(model->user()->token, QStringLiteral("given-token"));

        const auto requests = fixture.service->requestsTo(QStringLiteral("/api/v3/user/get"));
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].signatureValid);
        // Comparing JSON text also checks the type: a boolean true and the string "true" would
        // differ by the quotes.
        QCOMPARE(toJsonText(requests[0].params()["token"]), toJsonText(Json("given-token")));
        QCOMPARE(toJsonText(requests[0].params()["devices"]), toJsonText(Json(true)));

        // The token that was filled in must reach the stored record as well, or the next start
        // would load a user without one.
        const auto stored = fixture.stored(QStringLiteral("user"));
        QVERIFY(stored);
        QCOMPARE(toJsonText((*stored)["uid"]), toJsonText(Json("42")));
        QCOMPARE(toJsonText((*stored)["token"]), toJsonText(Json("given-token")));
    }

    void statusRefreshMinimumInterval() {
        int served = 0;
        fixture.service->handle(QStringLiteral("/api/v3/user/get"), [&](const RecordedRequest&) {
            ++served;
            return FakeAnswer::json(statusAnswer());
        });
        // A pinned clock makes the interval exact: the first request is at 08:00:00, and time
        // moves only through advance().
        Clock::setNow(QDateTime(QDate(2030, 1, 1), QTime(8, 0), Qt::UTC));
        UserModel* model = fixture.makeModel();
        int done = 0;
        UserStatusOptions options;
        options.minInterval = 300s;
        options.onDone = [&](const User&) { ++done; };

        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QCOMPARE(served, 1);
        QCOMPARE(done, 1);

        // 299 of 300 seconds have passed. The call completes normally but sends nothing and
        // doesn't run onDone.
        Clock::advance(299s);
        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QCOMPARE(served, 1);
        QCOMPARE(done, 1);

        // 301 seconds after the first request. It also shows that the skipped call didn't restart
        // the interval, since only two seconds have passed since that one.
        Clock::advance(2s);
        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QCOMPARE(served, 2);
        QCOMPARE(done, 2);

        // Callers without an interval refresh at once.
        QVERIFY(awaitTask(model->refreshUserStatus()));
        // No time has passed since the last request, so an interval remembered from earlier calls
        // would have blocked this one.
        QCOMPARE(served, 3);
    }

    void planRanOutKeepsSessionAndDisconnects() {
        auto tunnel = std::make_shared<CountingTunnel>();
        fixture.context->setTunnelOperations(tunnel);
        fixture.service->handle(QStringLiteral("/api/v3/user/get"), [](const RecordedRequest&) {
            Json answer = statusAnswer();
            // The fail status with "not time" means an ended plan: the user stays signed in, while
            // the tunnel has to go down.
            answer["status"] = "fail";
            answer["reason"] = "not time";
            return FakeAnswer::json(answer);
        });
        UserModel* model = fixture.makeModel();
        // Together with the ended plan this selects "free_purchased" and not "free".
        model->setNeverPurchased(false);
        QVERIFY(awaitTask(model->refreshUserStatus()));
        QVERIFY(model->isSignedIn());
        QCOMPARE(model->userType(), QStringLiteral("free_purchased"));
        // The disconnect may come after the refresh task has finished, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return tunnel->disconnects == 1; }, 5000));
    }

    void sessionEndingReasons_data() {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("forced");
        // The uid decides before the reason does: "0" ends the session even though "whatever" is
        // no reason for it.
        QTest::newRow("uid 0 is invalid token") << "0"
                                                << "whatever" << true;
        QTest::newRow("invalid user") << "42"
                                      << "invalid user" << true;
        QTest::newRow("invalid token") << "42"
                                       << "invalid token" << true;
        // Reasons are matched exactly. A capital letter here, or the trailing blank in the next
        // row, turns a forced sign-out into an ordinary error.
        QTest::newRow("letter case") << "42"
                                     << "Invalid token" << false;
        QTest::newRow("extra blank") << "42"
                                     << "invalid token " << false;
    }

    void sessionEndingReasons() {
        QFETCH(QString, uid);
        QFETCH(QString, reason);
        QFETCH(bool, forced);
        // Captured by value because the handler is stored in the service and runs later, when the
        // request comes in.
        fixture.service->handle(QStringLiteral("/api/v3/user/get"), [=](const RecordedRequest&) {
            Json answer = statusAnswer(uid);
            answer["status"] = "fail";
            answer["reason"] = toStd(reason);
            return FakeAnswer::json(answer);
        });
        auto notice = install<RecordingSessionEndNotice>();
        const int& dialogs = notice->shown;
        UserModel* model = fixture.makeModel();
        const User user = signedInUser();
        model->setUser(user);
        // Puts a record in storage, so that the forced case has something to delete.
        QVERIFY(awaitTask(model->saveUser(user)));
        int notified = 0;
        // Connected after setUser, so only changes caused by the refresh are counted.
        connect(model, &UserModel::changed, this, [&] { ++notified; });

        QStringList errors;
        UserStatusOptions options;
        options.onError = [&](std::exception_ptr error) { errors << messageOf(error); };
        QVERIFY(awaitTask(model->refreshUserStatus(options)));

        if (forced) {
            // The task can finish before the user is cleared and the record deleted, so both are
            // waited for.
            QVERIFY(QTest::qWaitFor([&] { return !model->user().has_value(); }, 5000));
            QCOMPARE(dialogs, 1);
            // In the forced case the dialog replaces the callback; the caller's onError isn't run.
            QVERIFY(errors.isEmpty());
            QVERIFY(QTest::qWaitFor([&] { return !fixture.stored(QStringLiteral("user")); }, 5000));
            // A forced sign-out is local: the service is not asked to delete the session.
            QVERIFY(
                fixture.service->requestsTo(QStringLiteral("/api/v3/user/token/delete")).isEmpty());
        } else {
            // An unknown reason goes to onError word for word, with no dialog. The user stays, and
            // listeners still hear of a change.
            QCOMPARE(errors, QStringList{reason});
            QCOMPARE(dialogs, 0);
            QVERIFY(model->isSignedIn());
            QVERIFY(notified > 0);
        }
    }

    void reasonCheckOffLeavesTheDecisionToTheCaller() {
        fixture.service->handle(QStringLiteral("/api/v3/user/get"), [](const RecordedRequest&) {
            return FakeAnswer::json(
                Json{{"status", "fail"}, {"reason", "invalid user"}, {"user", {{"uid", "42"}}}});
        });
        UserModel* model = fixture.makeModel();
        model->setUser(signedInUser());
        QStringList errors;
        UserStatusOptions options;
        // With the check on, "invalid user" would end the session, as in sessionEndingReasons.
        // With it off, the same reason only reaches onError.
        options.reasonCheck = false;
        options.onError = [&](std::exception_ptr error) { errors << messageOf(error); };
        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QCOMPARE(errors, QStringList{QStringLiteral("invalid user")});
        QVERIFY(model->isSignedIn());
    }

    void errorsWithoutMessageBecomeUnexpected() {
        // An answer without a token object cannot be completed.
        fixture.service->handle(QStringLiteral("/api/v3/user/get"), [](const RecordedRequest&) {
            return FakeAnswer::json(Json{{"status", "ok"}, {"user", {{"uid", "42"}}}});
        });
        UserModel* model = fixture.makeModel();
        // Keeps the exception beyond the callback, so both its message and its type can be
        // examined.
        std::exception_ptr received;
        UserStatusOptions options;
        options.onError = [&](std::exception_ptr error) { received = error; };
        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QVERIFY(received);
        QCOMPARE(messageOf(received), translate(QStringLiteral("unexpected_error")));
        bool isServerReason = false;
        // The type held by an exception_ptr can only be seen by rethrowing it. Any other exception
        // ends in the catch-all and leaves the flag false.
        try {
            std::rethrow_exception(received);
        } catch (const ServerReasonException&) {
            isServerReason = true;
        } catch (...) {
        }
        QVERIFY(isServerReason);
    }

    void failedRequestIsApiException() {
        // HTTP status 500 makes this a failed request, not a refusal. The reason in the body must
        // still be found in the ApiException.
        fixture.service->answer(QStringLiteral("/api/v3/user/get"),
                                FakeAnswer::json(Json{{"reason", "maintenance"}}, 500));
        UserModel* model = fixture.makeModel();
        bool apiError = false;
        UserStatusOptions options;
        options.onError = [&](std::exception_ptr error) {
            // The exception is caught here so that it can't escape through the callback into the
            // model; a different type leaves apiError false and fails the test below.
            try {
                std::rethrow_exception(error);
            } catch (const ApiException& e) {
                apiError = e.reason() == QStringLiteral("maintenance");
            } catch (...) {
            }
        };
        QVERIFY(awaitTask(model->refreshUserStatus(options)));
        QVERIFY(apiError);
        // A failed request has to release the model too, or it would stay busy.
        QVERIFY(!model->busy());
    }

    void refusedUnbindKeepsTheSession() {
        fixture.service->handle(
            QStringLiteral("/api/v3/user/token/delete"), [](const RecordedRequest&) {
                return FakeAnswer::json(Json{{"status", "fail"}, {"reason", "device busy"}});
            });
        UserModel* model = fixture.makeModel();
        const User user = signedInUser();
        model->setUser(user);
        QVERIFY(awaitTask(model->saveUser(user)));
        // The refusal reaches the caller as text. Afterwards both copies of the session, in memory
        // and in storage, must still hold the old token.
        QCOMPARE(refusalText(model->deleteSessionToken(QStringLiteral("8"))),
                 std::optional<QString>(QStringLiteral("device busy")));
        QVERIFY(model->isSignedIn());
        QCOMPARE(model->user()->token, QStringLiteral("session-token-1"));
        QCOMPARE(toJsonText((*fixture.stored(QStringLiteral("user")))["token"]),
                 toJsonText(Json("session-token-1")));
        QVERIFY(!model->busy());

        const auto requests =
            fixture.service->requestsTo(QStringLiteral("/api/v3/user/token/delete"));
        QCOMPARE(requests.size(), 1);
        // The two parameters play different parts: tid "8" names the session to remove, token is
        // the model's own.
        QCOMPARE(toJsonText(requests[0].params()["tid"]), toJsonText(Json("8")));
        QCOMPARE(toJsonText(requests[0].params()["token"]), toJsonText(Json("session-token-1")));
    }

    void acceptedUnbindInstallsTheAnswer() {
        fixture.service->handle(QStringLiteral("/api/v3/user/token/delete"),
                                [](const RecordedRequest&) {
                                    Json answer = statusAnswer();
                                    // The token object has an id but no text, so the model has to
                                    // keep "session-token-1". The empty tokens list, in contrast,
                                    // must replace the one it had.
                                    answer["token"] = Json{{"id", 7}};
                                    answer["tokens"] = Json::array();
                                    return FakeAnswer::json(answer);
                                });
        UserModel* model = fixture.makeModel();
        model->setUser(signedInUser());
        QCOMPARE(awaitTask(model->deleteSessionToken(QStringLiteral("8"))),
                 std::optional<bool>(true));
        QVERIFY(model->isSignedIn());
        QVERIFY(model->user()->tokens.empty());
        QCOMPARE(model->user()->token, QStringLiteral("session-token-1"));
    }

    void signOut_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("localOnly");
        // Local and full sign-out are compared for a normal user; the admin row varies the role
        // and uses the full one.
        QTest::newRow("user, full") << false << false;
        QTest::newRow("user, local") << false << true;
        QTest::newRow("admin") << true << false;
    }

    void signOut() {
        QFETCH(bool, admin);
        QFETCH(bool, localOnly);
        fixture.service->handle(
            QStringLiteral("/api/v3/user/token/delete"),
            [](const RecordedRequest&) { return FakeAnswer::json(statusAnswer()); });
        auto storeAccounts = install<RecordingStoreAccounts>();
        const int& resets = storeAccounts->resets;
        UserModel* model = fixture.makeModel();
        User user = signedInUser();
        // Added before setUser and saveUser, so both the model and the stored record carry the
        // role.
        if (admin)
            user.roles.insert(QStringLiteral("admin"));
        model->setUser(user);
        QVERIFY(awaitTask(model->saveUser(user)));
        QCOMPARE(awaitTask(model->signOut(localOnly)), std::optional<bool>(true));
        QVERIFY(!model->user());
        QCOMPARE(model->userType(), QStringLiteral("anonymous"));
        // The same count in all rows: neither the role nor a local sign-out changes it.
        QCOMPARE(resets, 2);

        const auto stored = fixture.stored(QStringLiteral("user"));
        // A normal user's record is deleted. An admin's is kept, but with its data emptied.
        QCOMPARE(stored.has_value(), admin);
        if (admin) {
            QVERIFY((*stored)["data"].empty());
            // The next start restores only the roles: no user, but the custom host stays allowed.
            UserModel* next = fixture.makeModel();
            // The three checks differ: there is no user and so no admin user, yet the roles left
            // in storage still make countsAsAdmin true.
            QVERIFY(!next->user());
            QVERIFY(!next->isAdmin());
            QVERIFY(next->countsAsAdmin());
        }
        const int deletes =
            fixture.service->requestsTo(QStringLiteral("/api/v3/user/token/delete")).size();
        if (localOnly) {
            // A token deletion would be sent within this.
            QTest::qWait(200);
            QCOMPARE(deletes, 0);
        } else {
            // signOut can report success before its deletion request has reached the service, so
            // the request is waited for.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return fixture.service->requestsTo(QStringLiteral("/api/v3/user/token/delete"))
                               .size() == 1;
                },
                5000));
            const auto request =
                fixture.service->requestsTo(QStringLiteral("/api/v3/user/token/delete"))[0];
            // The request names the session that is being left, by its id "7" as a string.
            QCOMPARE(toJsonText(request.params()["tid"]), toJsonText(Json("7")));
        }
    }

    void signOutWithoutHostChangesNothing() {
        UserModel* model = fixture.makeModel();
        const User user = signedInUser();
        model->setUser(user);
        QVERIFY(awaitTask(model->saveUser(user)));
        // Cleared after the user is saved, so the missing host affects only the sign-out. That
        // returns false, and the user stays in memory and in storage.
        apiEnvironment().hostChosen = false;
        QCOMPARE(awaitTask(model->signOut()), std::optional<bool>(false));
        QVERIFY(model->isSignedIn());
        QVERIFY(fixture.stored(QStringLiteral("user")));
    }

    void accessesDecideNewUser_data() {
        QTest::addColumn<QString>("accesses");
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<bool>("neverPurchased");
        // A null paid or amount leaves its key out, so rows can describe orders without payment
        // fields instead of ones with null values.
        auto access = [](const char* oid, const char* state, const char* paid, Json amount) {
            Json entry = {{"oid", oid}, {"state", state}};
            if (paid)
                entry["paytime"] = paid;
            if (!amount.is_null())
                entry["payamount"] = amount;
            return entry;
        };
        const char* atInit = "2024-01-01 00:00:00";
        // payamount is itself a string holding JSON here, while the pending row at the end passes
        // an object. An amount of 0 isn't a purchase.
        QTest::newRow("first free access")
            << toJsonText(
                   Json::array({access("9001", "enable", "2024-01-01 00:00:01", "{\"rmb\": 0}")}))
            << true << true;
        // The second order is disabled and older, but it still counts: two orders mean the user
        // isn't new. Neither has an amount, so nothing was purchased.
        QTest::newRow("a second access")
            << toJsonText(Json::array({access("9001", "enable", atInit, nullptr),
                                       access("12", "disable", "2023-01-01 00:00:00", nullptr)}))
            << false << true;
        // An amount of 1500 makes this a purchase, which clears neverPurchased, and the user isn't
        // new either.
        QTest::newRow("paid later")
            << toJsonText(Json::array(
                   {access("9001", "enable", "2024-01-01 00:00:05", "{\"rmb\": 1500}")}))
            << false << false;
        // 1e30 is far above the 64-bit integer limit of about 9.2e18. Such an amount isn't taken
        // as a payment, so the result equals that of the free order.
        QTest::newRow("paid beyond 64 bits")
            << toJsonText(Json::array(
                   {access("9001", "enable", "2024-01-01 00:00:01", "{\"rmb\": 1e30}")}))
            << true << true;
        // A single order isn't enough to be new: with oid "77" instead of "9001" the flag stays
        // false.
        QTest::newRow("other order")
            << toJsonText(Json::array({access("77", "enable", atInit, nullptr)})) << false << true;
        // The order in state "paying" is ignored twice over: it isn't the second order that would
        // end the new state, and its 900 isn't a purchase.
        QTest::newRow("pending orders do not count")
            << toJsonText(Json::array({access("9001", "enable", atInit, nullptr),
                                       access("13", "paying", nullptr, Json{{"rmb", 900}})}))
            << true << true;
    }

    void accessesDecideNewUser() {
        QFETCH(QString, accesses);
        QFETCH(bool, newUser);
        QFETCH(bool, neverPurchased);
        // The handler below takes its own copy, as it runs later.
        const Json list = *parseJson(accesses);
        fixture.service->handle(
            QStringLiteral("/api/v3/user/access/get"), [list](const RecordedRequest&) {
                return FakeAnswer::json(Json{{"status", "ok"}, {"accesses", list}});
            });
        UserModel* model = fixture.makeModel();
        model->setUser(signedInUser());
        // The model gets a bare pointer to this local; awaitTask finishes the load before it goes
        // out of scope.
        RecordingAccessModel access;
        QVERIFY(awaitTask(model->loadAccesses(&access, QStringLiteral("session-token-1"))));
        QCOMPARE(model->isNewUser(), newUser);
        QCOMPARE(model->neverPurchased(), neverPurchased);
        QVERIFY(!access.loading);
        QCOMPARE(access.notifications, 1);
        QVERIFY(access.raw.contains("accesses"));
        const auto request =
            fixture.service->requestsTo(QStringLiteral("/api/v3/user/access/get"))[0];
        QCOMPARE(toJsonText(request.params()["token"]), toJsonText(Json("session-token-1")));
    }

    void accessesErrorGoesToTheHandler() {
        fixture.service->handle(
            QStringLiteral("/api/v3/user/access/get"), [](const RecordedRequest&) {
                // The same reason that ends a session in a status refresh has to do so when it
                // comes from the order list.
                return FakeAnswer::json(Json{{"status", "fail"}, {"reason", "invalid token"}});
            });
        auto notice = install<RecordingSessionEndNotice>();
        const int& dialogs = notice->shown;
        UserModel* model = fixture.makeModel();
        model->setUser(signedInUser());
        RecordingAccessModel access;
        QVERIFY(awaitTask(model->loadAccesses(&access, QStringLiteral("session-token-1"))));
        // The loading mark is cleared although the answer brought no orders.
        QVERIFY(!access.loading);
        QVERIFY(QTest::qWaitFor([&] { return !model->user().has_value(); }, 5000));
        QCOMPARE(dialogs, 1);
    }

    // The answer arrives after one of the two models went: it touches neither freed model, and
    // an access model left behind is not stuck loading.
    void accessesAnswerAfterAModelWent_data() {
        QTest::addColumn<bool>("userModelGoes");
        QTest::newRow("user model gone") << true;
        QTest::newRow("access model gone") << false;
    }
    void accessesAnswerAfterAModelWent() {
        QFETCH(bool, userModelGoes);
        const QString path = QStringLiteral("/api/v3/user/access/get");
        fixture.service->handle(path, [](const RecordedRequest&) {
            const Json access = {{"oid", "9001"}, {"state", "enable"}};
            FakeAnswer answer =
                FakeAnswer::json(Json{{"status", "ok"}, {"accesses", Json::array({access})}});
            // The delay leaves time to destroy a model while the request is still under way.
            answer.delayMs = 200;
            return answer;
        });
        UserModel* model = fixture.makeModel();
        model->setUser(signedInUser());
        auto access = std::make_unique<RecordingAccessModel>();
        bool done = false;
        // Started without awaitTask so that the test can act before the answer. The continuation
        // only records that the task ended.
        model->loadAccesses(access.get(), QStringLiteral("session-token-1")).then([&done] {
            done = true;
        });
        // Waits until the service has the request; destroying a model earlier would test a load
        // that was never sent.
        QVERIFY(
            QTest::qWaitFor([&] { return !fixture.service->requestsTo(path).isEmpty(); }, 5000));
        if (userModelGoes) {
            // Uninstalls the user model, so the local pointer must not be used after this on this
            // branch.
            installUserModel(nullptr);
        } else {
            access.reset();
        }
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        if (userModelGoes) {
            // The order list survives and is released from loading, but gets no data and no
            // notification.
            QVERIFY(!access->loading);
            QVERIFY(access->raw.is_null());
            QCOMPARE(access->notifications, 0);
        } else {
            // A completed load with an unpaid order sets this to true, as in
            // accessesDecideNewUser. False shows that the orders weren't evaluated once their list
            // was gone.
            QVERIFY(!model->neverPurchased());
        }
    }

    void storedUserLoadsAtStart() {
        const User user = signedInUser();
        // Written before the model is made, because the model takes its user from storage when it
        // starts.
        QVERIFY(awaitTask(secureWrite(toJsonText(userToJson(user)), QStringLiteral("user"))));
        UserModel* model = fixture.makeModel();
        QVERIFY(model->isSignedIn());
        QCOMPARE(model->user()->token, user.token);
        // What the load hands back is the record, and the model keeps its own.
        const auto loaded = awaitTask(model->loadStoredUser());
        // The outer optional stands for the finished task, the inner one for a record having been
        // found.
        QVERIFY(loaded && *loaded);
        QCOMPARE((*loaded)->uid, user.uid);
        QVERIFY(model->isSignedIn());
    }
};

// As Q_OBJECT is used in a .cpp file, the moc output has to be included below the class.
TESK_TEST(UserModelTest)
#include "tst_user_model.moc"
