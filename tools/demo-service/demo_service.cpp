/*
 * Runs a demo of the client's service in memory: start() brings up a local node and a fake API,
 * seeds one member with sessions, and install() then ties each endpoint to a handler. Most
 * handlers turn the request's token into a session through sessionOf(), and the session's uid into
 * an account. Accounts, sessions and codes live in maps of the object, and verification codes are
 * printed on standard output for the person running it. start() has to succeed before address() is
 * called, because it creates the objects address() reads.
 */
#include "demo_service.h"

#include "support/fake_accesses.h"
#include "support/fake_account_changes.h"
#include "support/fake_hosts.h"
#include "support/fake_lookups.h"
#include "support/fake_nodes.h"
#include "support/fake_rewards.h"
#include "support/fake_store.h"
#include "support/fake_web_contents.h"
#include "support/test_node.h"

#include "core/crypto.h"

#include <QTextStream>
#include <QTimer>

#include <utility>

namespace tesk::demo {
namespace {

using test::FakeAnswer;
using test::RecordedRequest;

// The time is moved to UTC before it is formatted, because the text carries no zone mark. 09:00 at
// UTC+9 is written as 00:00:00 of the same day.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A missing key, a null and params that are no object all give an empty string, so callers can't
// tell an absent value from an empty one. A value that isn't text comes back as its JSON text: a
// "tid" sent as the number 7 gives "7", the same as one sent as a string.
QString paramText(const RecordedRequest& request, const char* key) {
    const Json params = request.params();
    // The key has to be tested before it is read: params is const, so reading a missing key can't
    // insert it and is not allowed.
    if (!params.is_object() || !params.contains(key) || params[key].is_null())
        return {};
    const Json& value = params[key];
    return value.is_string() ? fromStd(value.get<std::string>()) : toJsonText(value);
}

// Accepts a JSON boolean or the text "true" in any letter case. Other values count as false, so
// the number 1, which becomes the text "1", does not set the flag.
bool paramFlag(const RecordedRequest& request, const char* key) {
    const Json params = request.params();
    if (!params.is_object() || !params.contains(key))
        return false;
    const Json& value = params[key];
    return value.is_boolean() ? value.get<bool>()
                              : paramText(request, key).toLower() == QLatin1String("true");
}

// The failure is told in the body alone; no HTTP status is passed here, unlike the 401 in
// checked() and the 404 of the fallback.
FakeAnswer fail(const char* reason) {
    return FakeAnswer::json(Json{{"status", "fail"}, {"reason", reason}});
}

// The public address the demo's lookups report (a documentation address) and its country.
const char kDemoPublicIp[] = "203.0.113.7";
const char kDemoCountry[] = "JP";

// The menus of the tests, with a side menu that reaches every screen that stands: the nodes, the
// store, redeem, my account, share, settings, language, country, FAQ, top sites, refer-app, contact
// and about screens (the sign-in and register screens through the sign-in row and the "code"
// entry). The end-to-end suite opens each of them from here with the mouse.
Json demoMenus() {
    // Starts from the tests' menus and replaces one key, so the other menus stay as the tests have
    // them.
    Json menus = test::standingMenus();
    const auto entry = [](const char* route) { return Json{{"route", route}}; };
    const Json regions = Json::array({
        Json::array(
            {entry("nodes"), entry("store"), entry("redeem"), entry("account"), entry("share")}),
        Json::array({Json{{"route", "code"},
                          {"icon", "account"},
                          {"title", "code_register_title"},
                          {"include", "loggedout"}}}),
        Json::array({entry("setting"), entry("languages"), entry("country")}),
        Json::array(
            {entry("faq"), entry("topSites"), entry("refer"), entry("contact"), entry("about")}),
        Json::array({entry("toursReset")}),
    });
    // The value is the array's JSON text, not a nested array, so a reader of the configuration has
    // to parse it a second time.
    menus["menu_regions"] = regions.dump();
    return menus;
}

// The tests' web contents, with the home footer ad's text in Chinese for the Chinese feeds, so a
// switch of language changes every text of the home screen.
void answerDemoWebContents(test::FakeService& api) {
    const QStringList languages = {QStringLiteral("en"), QStringLiteral("zh-hans")};
    // Collects the records by type and then by language for the one handler that serves them all,
    // while each pair of language and type also gets its own feed in the loop.
    Json byType = Json::object();
    for (const QString& type : test::kWebContentTypes) {
        for (const QString& language : languages) {
            Json records = test::sampleWebContents(type, language);
            if (type == QLatin1String("ads") && language == QLatin1String("zh-hans")) {
                for (Json& record : records) {
                    if (record.value("field_region", "") == "home_footer")
                        record["body"] =
                            "<p>新线路已开通。<a href=\"/news/regions\">了解更多</a></p>";
                }
            }
            // This copy has to come before the next statement, which moves the records away.
            byType[toStd(type)][toStd(language)] = records;
            api.handle(test::webContentFeedPath(language, type),
                       test::webContentFeedHandler(std::move(records)));
        }
    }
    // Registered after the loops, since byType must be complete before it is moved into the
    // handler.
    api.handle(QString::fromLatin1(test::kWebContentsTcpPath),
               test::webContentFramesHandler(std::move(byType)));
}

// Gives 32 hexadecimal digits for 16 random bytes. The token is also the key in sessions_, so it
// has to be unique among the sessions.
QString randomToken() {
    return QString::fromLatin1(crypto::secureRandomBytes(16).toHex());
}

const char* const kPolicyEn =
    "<h3>Privacy policy</h3>"
    "<p>This is the local demo service. It keeps nothing: every account and session lives in "
    "its memory and is gone when it stops.</p>"
    "<p>The client sends a device identifier, its version and language with each request, so "
    "the service can answer in your language and keep your devices apart.</p>";
const char* const kPolicyZh =
    "<h3>隐私政策</h3>"
    "<p>这是本地演示服务。它不保存任何数据：所有账户和会话只存在于内存中，服务停止后即消失。</p>"
    "<p>客户端在每次请求中发送设备标识、版本和语言，以便服务使用您的语言回答并区分您的设备。</p>";

} // namespace

// Only stores the choice; nothing listens until start() is called.
DemoService::DemoService(bool internetTest) : internetTest_(internetTest) {}
DemoService::~DemoService() = default;

// Returns false when the API can't start. By then the node is already up and stays up until
// stopNode() or destruction, while no account has been seeded and no handler installed.
bool DemoService::start() {
    // Kept as a member because address() hands out its certificate file, also after stopNode() has
    // dropped the node.
    nodeCa_ = std::make_shared<const test::TestCertificateAuthority>("tesk demo node CA");
    test::TestNode::Options nodeOptions;
    nodeOptions.ca = nodeCa_;
    node_ = std::make_unique<test::TestNode>(nodeOptions);
    // The port is copied out of the node so that address() can still report it once node_ has been
    // reset.
    nodePort_ = node_->port();
    test::FakeService::Options options;
    options.tls = false;
    options.tcp = false;
    api_ = std::make_unique<test::FakeService>(options, this);
    if (!api_->start())
        return false;

    // One reading of the clock serves all the seeded times, so the distances between them are
    // exact.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DemoAccount member;
    member.uid = QStringLiteral("10001");
    member.name = QStringLiteral("demo");
    member.email = QStringLiteral("demo@tesk.invalid");
    member.password = QStringLiteral("demo1234");
    member.type = QStringLiteral("vip");
    member.roles = QStringLiteral("user");
    // Counted in tenths of a point, as redeemPoints() does: 1250 is 125 points.
    member.score = 1250;
    member.created = now.addDays(-40);
    // Thirty days ahead, so statusOf() reports time left from the start.
    member.planEnd = now.addDays(30);
    member.oid = QStringLiteral("90001");
    accounts_.insert(member.uid, member);
    // A session of the member for tools and tests that start signed in.
    DemoSession session;
    session.id = nextSession_++;
    // The token is fixed so that a tool can know it beforehand. The session has no device yet:
    // userStatus() fills it in from the first status request, and until then the device list shows
    // "unknown". It takes up one of the member's device slots all the same.
    session.token = QStringLiteral("demo-session-token");
    session.uid = member.uid;
    session.created = now;
    session.lastUsed = now;
    sessions_.insert(session.token, session);
    // Two more devices fill the member's slots, so that signing in shows the device list and
    // a device to replace.
    const struct {
        const char* device;
        const char* name;
        const char* model;
        const char* platform;
        const char* version;
        int daysAgo;
    } others[] = {{"demo-laptop", "Office laptop", "ThinkPad T14", "windows", "11", 3},
                  {"demo-phone", "Pocket phone", "Pixel 8", "android", "15", 12}};
    for (const auto& other : others) {
        DemoSession seeded;
        seeded.id = nextSession_++;
        seeded.token = randomToken();
        seeded.uid = member.uid;
        seeded.device = QLatin1String(other.device);
        seeded.deviceName = QLatin1String(other.name);
        seeded.deviceModel = QLatin1String(other.model);
        seeded.platform = QLatin1String(other.platform);
        seeded.osVersion = QLatin1String(other.version);
        // The session begins 30 days before its last use: with daysAgo 3, the laptop was created
        // 33 days ago and last used 3 days ago.
        seeded.created = now.addDays(-other.daysAgo - 30);
        seeded.lastUsed = now.addDays(-other.daysAgo);
        sessions_.insert(seeded.token, seeded);
    }

    // Has to follow the start of the API and of the node, because install() reads the API's base
    // address and builds the node list from nodePort_ right away.
    install();
    // The fake service records every request; a long demo run must not grow without end.
    auto* sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [this] { api_->clearRequests(); });
    // The interval is in milliseconds, so the record is emptied every half minute. The timer is a
    // child of this object and goes away with it.
    sweep->start(30000);
    return true;
}

// Needs a successful start(), since it reads api_ and nodeCa_ without a test. The lookup settings
// are merged in last, so they would win over a key of the same name.
Json DemoService::address() const {
    Json address = {{"api", toStd(api_->baseUrl())},
                    {"nodeCaFile", nodeCa_->certificateFile()},
                    {"nodePort", nodePort_}};
    address.update(test::ipLookupSettings(*api_));
    return address;
}

// Stops the node alone; the API keeps answering and its node list keeps naming the old port. A
// second call does nothing, and admitToNode() tests for the missing node.
void DemoService::stopNode() {
    if (!node_)
        return;
    node_.reset();
    // Qt::endl flushes the stream, so a program reading this output through a pipe gets the line
    // at once.
    QTextStream(stdout) << "node on port " << nodePort_ << " stopped" << Qt::endl;
}

// A request with a wrong signature is turned away before the handler runs, so it can't change any
// account or session. The 401 stands both in the body and as the HTTP status. With signedRequest
// false the signature isn't looked at.
FakeAnswer DemoService::checked(const RecordedRequest& request, const test::FakeHandler& handler,
                                bool signedRequest) const {
    if (signedRequest && !request.signatureValid)
        return FakeAnswer::json(Json{{"code", 401},
                                     {"reason", "invalid sign"},
                                     {"message", "The request signature does not match."}},
                                401);
    return handler(request);
}

// Puts one handler behind the current path and its older twin, so both work on the same state and
// get the same check. An empty legacy path registers the current one only.
void DemoService::answerBoth(const QString& current, const QString& legacy,
                             test::FakeHandler handler) {
    // The guest request carries the native library's sign, not the request layer's.
    const bool signedRequest = current != QLatin1String("/api/v3/guest/get");
    // The lambda holds its own copy of the handler, because it is kept in api_ and runs long after
    // this call has returned.
    auto wrapped = [this, handler, signedRequest](const RecordedRequest& request) {
        return checked(request, handler, signedRequest);
    };
    api_->handle(current, wrapped);
    if (!legacy.isEmpty())
        api_->handle(legacy, wrapped);
}

// Endpoints registered through answerBoth() get the signature check, while the web content feeds
// and the fallback are put on api_ directly and do without it. The handlers capture this, so they
// must not be called once the service is gone.
void DemoService::install() {
    const Json pong = {{"status", "ok"}, {"mark", "pong"}};
    answerBoth(QStringLiteral("/api/v3/ping"), QStringLiteral("/light/link"),
               [pong](const RecordedRequest&) { return FakeAnswer::json(pong); });
    // Read once, as the address is fixed when the API has started. The report answer then names
    // this service as the only hub.
    const QString self = api_->baseUrl();
    answerBoth(QStringLiteral("/api/v3/hub/report"), QStringLiteral("/api/v2/domain/report"),
               [self](const RecordedRequest&) {
                   return FakeAnswer::json(Json{{"status", "ok"},
                                                {"hub", Json::array({toStd(self)})},
                                                {"needle", Json::array()}});
               });
    // Several legacy calls share the path /light/dispatch/v2 and differ in cmd alone, so the query
    // is a part of what is registered.
    answerBoth(QStringLiteral("/api/v3/configurations"),
               QStringLiteral("/light/dispatch/v2?cmd=const"),
               [this](const RecordedRequest& request) { return config(request); });
    answerBoth(QStringLiteral("/api/v3/translations"), QStringLiteral("/api/all/translation"),
               [this](const RecordedRequest& request) { return translations(request); });
    answerBoth(QStringLiteral("/api/v3/user/get"), QStringLiteral("/light/dispatch/v2?cmd=status"),
               [this](const RecordedRequest& request) { return userStatus(request); });
    answerBoth(QStringLiteral("/api/v3/user/token/delete"),
               QStringLiteral("/api/app/user/token/delete"),
               [this](const RecordedRequest& request) { return tokenDelete(request); });
    answerBoth(QStringLiteral("/api/v3/guest/get"), {},
               [this](const RecordedRequest& request) { return guest(request); });
    answerBoth(QStringLiteral("/api/v3/send_verification/signup"),
               QStringLiteral("/light/email/verifywithapp/v2"),
               [this](const RecordedRequest& request) { return sendCode(request, true); });
    answerBoth(QStringLiteral("/api/v3/send_verification/password_reset"),
               QStringLiteral("/light/email/verifywithappchange/v2"),
               [this](const RecordedRequest& request) { return sendCode(request, false); });
    answerBoth(QStringLiteral("/api/v3/user/signup"),
               QStringLiteral("/light/dispatch/v2?cmd=signup_verify"),
               [this](const RecordedRequest& request) { return signUp(request); });
    answerBoth(QStringLiteral("/api/v3/user/check-device-limit"),
               QStringLiteral("/light/dispatch/v2?cmd=catuser"),
               [this](const RecordedRequest& request) { return deviceLimitCheck(request); });
    answerBoth(QStringLiteral("/api/v3/user/signin"),
               QStringLiteral("/light/dispatch/v2?cmd=signin"),
               [this](const RecordedRequest& request) { return signIn(request); });
    answerBoth(QStringLiteral("/api/v3/user/change"),
               QStringLiteral("/light/dispatch/v2?cmd=change"),
               [this](const RecordedRequest& request) { return changePassword(request); });
    answerBoth(QStringLiteral("/api/v3/username/suggestion"), {}, [](const RecordedRequest&) {
        return FakeAnswer::json(
            Json{{"status", "ok"},
                 {"username_suggestions", Json::array({"quiet_fox", "brave_heron", "calm_lynx"})}});
    });
    // The feeds are unsigned GETs; their sample records are the same for the demo and the tests,
    // but for the footer ad, which the demo words in each language.
    answerDemoWebContents(*api_);
    test::answerWebContentPictures(*api_);
    answerBoth(QString::fromLatin1(test::kContactCodePath), {},
               [this](const RecordedRequest& request) { return sendContactCode(request); });
    answerBoth(QString::fromLatin1(test::kContactConfirmPath), {},
               [this](const RecordedRequest& request) { return confirmContact(request); });
    answerBoth(QString::fromLatin1(test::kPasswordResetPath), {},
               [this](const RecordedRequest& request) { return resetPassword(request); });
    answerBoth(QString::fromLatin1(test::kAccountDeletePath),
               QString::fromLatin1(test::kLegacyAccountDeletePath),
               [this](const RecordedRequest& request) { return deleteAccount(request); });
    answerBoth(QString::fromLatin1(test::kDeviceRegisterPath),
               QString::fromLatin1(test::kLegacyDeviceRegisterPath), [](const RecordedRequest&) {
                   return FakeAnswer::json(Json{{"status", "ok"}});
               });
    // nodeList() is called here, once, and not per request: a later change of the port or of the
    // entries would not show in the answers.
    answerBoth(QString::fromLatin1(test::kNodeListPath),
               QString::fromLatin1(test::kLegacyNodeListPath), test::nodeListHandler(nodeList()));
    // The codes are those of the entries in nodeList(). A node in a new region needs a name in
    // both languages here and a weight in the extras below.
    const Json names = {
        {"en", {{"us", "United States"}, {"jp", "Japan"}, {"sg", "Singapore"}}},
        {"zh_hans", {{"us", "美国"}, {"jp", "日本"}, {"sg", "新加坡"}}},
    };
    answerBoth(QString::fromLatin1(test::kRegionNamesPath),
               QString::fromLatin1(test::kLegacyRegionNamesPath), test::regionNamesHandler(names));
    const Json extras = {{"us", {{"weight", 1}}}, {"jp", {{"weight", 2}}}, {"sg", {{"weight", 3}}}};
    answerBoth(QString::fromLatin1(test::kRegionExtrasPath),
               QString::fromLatin1(test::kLegacyRegionExtrasPath),
               test::regionExtrasHandler(extras));
    // A few plans of each kind for the store screens.
    answerBoth(QString::fromLatin1(test::kPlansPaths.current),
               QString::fromLatin1(test::kPlansPaths.legacy),
               test::plansHandler(test::samplePlans()));
    // Lets the helpers from the test support register their endpoints through answerBoth(), so
    // that these get the signature check and the legacy path without access to this class.
    const auto answerOn = [this](const test::StorePaths& paths, test::FakeHandler handler) {
        answerBoth(QString::fromLatin1(paths.current), QString::fromLatin1(paths.legacy),
                   std::move(handler));
    };
    // Gives the uid behind a token, or an empty string when no session has it. The uid is returned
    // by value, so the helpers hold no pointer into sessions_.
    const auto accountOf = [this](const QString& token) {
        const DemoSession* session = sessionOf(token);
        return session ? session->uid : QString();
    };
    // Each account's orders and the switch between them; what it buys, upgrades and redeems
    // lands there and in its time left.
    accesses_ = test::installDemoAccesses(
        answerOn,
        [this](const QString& token) -> std::optional<test::DemoPlanHolder> {
            const DemoSession* session = sessionOf(token);
            if (!session)
                return std::nullopt;
            // The holder returned below points into this map entry, so it is good only until
            // accounts_ changes and is made anew for each call. The entry exists for any live
            // session, as deleteAccount() removes an account's sessions together with the account.
            DemoAccount& account = accounts_[session->uid];
            return test::DemoPlanHolder{account.uid, account.guest, &account.oid, &account.planEnd,
                                        &account.type};
        },
        [this](const RecordedRequest& request) { return userStatus(request); });
    // The plans sell at the prices the cards show, each to the signed-in account, though no money
    // moves: the pay page stands in for the payment provider's and is opened by the browser,
    // unsigned.
    sales_ = std::make_shared<test::DemoSales>(test::samplePlans(), accountOf, api_->baseUrl(),
                                               accesses_);
    // Comes after the assignments of accesses_ and sales_, since the pointers are passed by value:
    // an earlier call would hand over an empty one.
    test::answerSales(answerOn, *api_, sales_);
    // "DEMO-REDEEM" redeems, a short points history, one check-in a day per account.
    test::answerRewards(answerOn, accountOf, accesses_);
    // Points buy the point plans at their price.
    answerOn(test::kPointsRedeemPaths,
             [this](const RecordedRequest& request) { return redeemPoints(request); });
    // The outside services: the address lookups and the internet test's address (fetched
    // through the node, which only relays to loopback).
    test::answerIpLookups(*api_, QString::fromLatin1(kDemoPublicIp),
                          QString::fromLatin1(kDemoCountry));
    // Installed whatever internetTest_ says; that choice decides only whether config() tells the
    // client about the test.
    test::answerInternetTest(*api_);
    // Answers paths that have no handler, with the 404 both in the body and as the HTTP status.
    api_->setFallback([](const RecordedRequest&) {
        return FakeAnswer::json(
            Json{{"code", 404}, {"reason", "not found"}, {"message", "No such endpoint."}}, 404);
    });
}

FakeAnswer DemoService::config(const RecordedRequest&) const {
    // Plain numbers and switches go out as text, such as "15" or "on". The links end in .invalid,
    // a top-level domain reserved never to resolve, so they lead to no real site.
    Json config = {
        {"hub_domains", Json::array({toStd(api_->baseUrl())})},
        {"config_update_interval", "15"},
        {"domain_check_period", "2"},
        {"default_routing_mode", "split"},
        {"guest_mode_status", "true"},
        {"guest_mode_repeat_status", "true"},
        {"phone_prepend", "86"},
        {"popup_display_limit", "3"},
        {"home_popup", "<p>Welcome to the demo service.</p>"
                       "<p>Every server of this run is on this computer.</p>"},
        {"home_popup_link", "https://www.tesk.invalid/news"},
        {"shop_popup", "The demo's prices are made up and no money moves: its pay page pays an "
                       "order by itself."},
        {"enable_coupon", "on"},
        {"checkin_status", "on"},
        {"referral_link", "https://www.tesk.invalid/join"},
        {"refer_app_link", "https://www.tesk.invalid/download"},
        {"live_chat_link", "https://www.tesk.invalid/chat"},
        {"faq_link", "https://www.tesk.invalid/faq"},
        {"internet_test_status",
         {{"status", "on"},
          {"domains", Json::array({toStd(test::internetTestAddress(*api_))})},
          {"on_fail_action", "none"}}},
    };
    // Without the test the whole key is missing, rather than sent with a status of "off".
    if (!internetTest_)
        config.erase("internet_test_status");
    // The menus are kept in a local variable because the loop's iterators point into it. Each menu
    // key replaces a key of the same name set above.
    const Json menus = demoMenus();
    for (auto it = menus.begin(); it != menus.end(); ++it)
        config[it.key()] = it.value();
    // Merged last, so the payment settings win over both the values above and the menus.
    config.update(test::demoPaymentConfig());
    return FakeAnswer::json(Json{{"status", "ok"}, {"config", config}});
}

FakeAnswer DemoService::translations(const RecordedRequest& request) const {
    // The comparison is exact and uses an underscore: "zh_hans" gets the Chinese text and any
    // other value, including the feeds' spelling "zh-hans", gets the English one.
    const bool chinese = paramText(request, "lang") == QLatin1String("zh_hans");
    return FakeAnswer::json(Json{{"privacy_policy_contents", chinese ? kPolicyZh : kPolicyEn}});
}

// Gives nullptr for an unknown or an empty token. The pointer leads into sessions_, so it must not
// be used after a session has been added or removed; tokenDelete() takes a copy for that reason.
const DemoSession* DemoService::sessionOf(const QString& token) const {
    auto it = sessions_.constFind(token);
    return it == sessions_.cend() || token.isEmpty() ? nullptr : &*it;
}

// Tells the node which user, token and device to expect. userStatus() and guest() call it,
// signIn() does not, so a newly signed-in session reaches the node with its first status request.
void DemoService::admitToNode(const DemoSession& session) {
    if (!node_)
        return;
    const DemoAccount& account = accounts_[session.uid];
    // A guest has no name and is known to the node by uid. The seeded member goes by "demo", not
    // by "10001".
    const QString uid = account.name.isEmpty() ? account.uid : account.name;
    node_->setExpectedCredentials(uid.toStdString(), session.token.toStdString(),
                                  session.device.toStdString());
}

Json DemoService::statusOf(const DemoSession& session, bool withDevices) const {
    // In a const method Qt's operator[] returns a copy and inserts nothing; the reference keeps
    // that copy alive until the method ends.
    const DemoAccount& account = accounts_[session.uid];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A plan that ends exactly now has already run out. The answer then has status "fail" and
    // reason "not time", but still carries the token and the user, so the session itself remains
    // valid.
    const bool timeLeft = account.planEnd > now;
    // An unset phone goes out as null, whereas an unset name or email goes out as an empty string.
    Json user = {{"uid", toStd(account.uid)},
                 {"name", toStd(account.name)},
                 {"email", toStd(account.email)},
                 {"phone", account.phone.isEmpty() ? Json() : Json(toStd(account.phone))},
                 {"app", "tesk"},
                 {"oid", toStd(account.oid)},
                 {"roles", toStd(account.roles)},
                 {"score", account.score},
                 {"endtime", toStd(timeText(account.planEnd))},
                 {"initime", toStd(timeText(account.created))},
                 {"access", {{"type", toStd(account.type)}}}};
    // A negative flow stands for no limit and is sent as a flag without an amount. Zero is a real
    // amount and goes out as "allflow".
    if (account.flow < 0)
        user["flow_infinite"] = "true";
    else
        user["allflow"] = account.flow;
    Json answer = {{"status", timeLeft ? "ok" : "fail"}};
    if (!timeLeft)
        answer["reason"] = "not time";
    answer["token"] = {{"token", toStd(session.token)}, {"id", session.id}};
    answer["user"] = user;
    if (withDevices) {
        answer["tokens"] = deviceSessionsOf(session.uid);
    }
    return answer;
}

// Besides being shown to the user, the length of this list is the count that deviceLimitCheck()
// and signIn() hold against kDeviceLimit, so leaving a session out here would also free a slot.
Json DemoService::deviceSessionsOf(const QString& uid) const {
    Json tokens = Json::array();
    for (const DemoSession& other : sessions_) {
        if (other.uid != uid)
            continue;
        // The device and the last use always get a value: guest() leaves lastUsed unset, and such
        // a session shows its creation time instead.
        Json entry = {
            {"id", other.id},
            {"device", toStd(other.device.isEmpty() ? QStringLiteral("unknown") : other.device)},
            {"created", toStd(timeText(other.created))},
            {"last_used",
             toStd(timeText(other.lastUsed.isValid() ? other.lastUsed : other.created))}};
        // These four are optional and are left out when empty, so the client gets no blank details
        // for a session that never sent them.
        const std::pair<const char*, const QString*> details[] = {
            {"device_name", &other.deviceName},
            {"device_model", &other.deviceModel},
            {"platform", &other.platform},
            {"device_os_version", &other.osVersion}};
        for (const auto& [key, value] : details) {
            if (!value->isEmpty())
                entry[key] = toStd(*value);
        }
        tokens.push_back(std::move(entry));
    }
    return tokens;
}

// Lets the client find out before signing in whether a slot is free, and changes nothing. When the
// account is full the answer lists its sessions, and the id of the chosen one comes back to
// signIn() as "tid". An unknown name and a wrong password get the same reason.
FakeAnswer DemoService::deviceLimitCheck(const RecordedRequest& request) const {
    const DemoAccount* account = accountNamed(paramText(request, "name"));
    if (!account || account->password != paramText(request, "password"))
        return fail("invalid user or password");
    const Json tokens = deviceSessionsOf(account->uid);
    // Strictly less, because the coming sign-in needs a slot of its own: an account that already
    // has kDeviceLimit sessions is full.
    if (tokens.size() < kDeviceLimit)
        return FakeAnswer::json(Json{{"status", "ok"}});
    return FakeAnswer::json(
        Json{{"status", "fail"}, {"reason", "invalid link"}, {"tokens", tokens}});
}

// Also serves install() as the answer that the access helper gives back. An unknown token is
// answered with the uid "0".
FakeAnswer DemoService::userStatus(const RecordedRequest& request) {
    auto it = sessions_.find(paramText(request, "token"));
    if (it == sessions_.end() || it.key().isEmpty())
        return FakeAnswer::json(
            Json{{"status", "fail"}, {"reason", "invalid token"}, {"user", {{"uid", "0"}}}});
    // Set before admitToNode(), which passes the session's device on to the node. The device of
    // the latest status request replaces the one stored before.
    it->device = paramText(request, "device");
    admitToNode(*it);
    return FakeAnswer::json(statusOf(*it, paramFlag(request, "devices")));
}

FakeAnswer DemoService::redeemPoints(const RecordedRequest& request) {
    const DemoSession* session = sessionOf(paramText(request, "token"));
    if (!session)
        return fail("invalid token");
    const QString pid = paramText(request, "pid");
    for (const Json& plan : test::samplePlans()) {
        // Both must match: a plan that is sold for money is not found here, even when its pid is
        // right.
        if (jsonTextOrEmpty(plan, "pid") != pid || jsonTextOrEmpty(plan, "method") != "point")
            continue;
        // The plan holds its price as JSON text inside the JSON record, so it has to be parsed
        // before "points" can be read.
        const std::optional<Json> price = parseJson(jsonTextOrEmpty(plan, "price"));
        // The price and the score are both counted in tenths of a point.
        const qint64 cost = price ? price->value("points", qint64{0}) : 0;
        DemoAccount& account = accounts_[session->uid];
        if (account.score < cost)
            return fail("not enough score");
        // A score equal to the cost is enough and drops to 0. With a score of 1250 and a cost of
        // 500, 750 is left, or 75 points.
        account.score -= cost;
        // A plan's length is in minutes.
        accesses_->extendCurrent(session->token, plan.value("time", qint64{0}) * 60);
        return FakeAnswer::json(Json{{"status", "ok"}});
    }
    return fail("not found");
}

// Ends one session of the caller's own account, which may be the calling one, and answers with the
// status and the devices that are left.
FakeAnswer DemoService::tokenDelete(const RecordedRequest& request) {
    const DemoSession* session = sessionOf(paramText(request, "token"));
    if (!session)
        return fail("invalid token");
    const qint64 tid = paramText(request, "tid").toLongLong();
    QString victim;
    // The key is only noted here and removed after the loop, as removing it inside would break the
    // iterator. The uid is compared too, so the id of another account's session ends in "token not
    // found".
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        if (it->id == tid && it->uid == session->uid)
            victim = it.key();
    }
    if (victim.isEmpty())
        return fail("token not found");
    // The copy is needed because session points into sessions_, and the removal below can destroy
    // or move what it points to.
    const DemoSession caller = *session;
    sessions_.remove(victim);
    // A caller that ended its own session can't be looked up any more, so its last status is built
    // from the copy. Its device list no longer contains that session.
    if (victim == caller.token)
        return FakeAnswer::json(statusOf(caller, true));
    return FakeAnswer::json(statusOf(*sessionOf(caller.token), true));
}

// Each call makes a new account and a new session, so a device that asks twice gets two guests.
FakeAnswer DemoService::guest(const RecordedRequest& request) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DemoAccount account;
    // Guests are numbered from 20000 and signed-up members from 30000, which keeps the two apart
    // for the first ten thousand guests.
    account.uid = QString::number(20000 + nextGuest_++);
    account.type = QStringLiteral("free");
    account.created = now;
    account.planEnd = now.addSecs(3600);
    // 512 * 1024 * 1024 is 536870912. The amount is not negative, so statusOf() reports it as a
    // limit.
    account.flow = 512.0 * 1024 * 1024;
    // The mark keeps the account out of accountNamed(), so nobody can sign in to it by name, and
    // makes deleteAccount() refuse it.
    account.guest = true;
    account.oid = QStringLiteral("g") + account.uid;
    accounts_.insert(account.uid, account);
    DemoSession session;
    session.id = nextSession_++;
    session.token = randomToken();
    session.uid = account.uid;
    session.device = paramText(request, "device");
    session.created = now;
    sessions_.insert(session.token, session);
    printSession(session);
    admitToNode(session);
    return FakeAnswer::json(Json{{"status", "ok"},
                                 {"guest",
                                  {{"token",
                                    {{"token", toStd(session.token)},
                                     {"app", "tesk"},
                                     {"uid", toStd(account.uid)},
                                     {"created", toStd(timeText(now))},
                                     {"roles", ""}}},
                                   {"access",
                                    {{"oid", toStd(account.oid)},
                                     {"type", "free"},
                                     {"end", toStd(timeText(account.planEnd))},
                                     {"flow", account.flow}}}}}});
}

// Finds a member by name, email or phone, whichever matches. An empty name has to be refused, as
// it would otherwise match the first member without a phone or an email. signUp() and
// confirmContact() use this search to keep a name or contact from belonging to two accounts.
const DemoAccount* DemoService::accountNamed(const QString& name) const {
    for (const DemoAccount& account : accounts_) {
        if (!account.guest && !name.isEmpty() &&
            (account.name == name || account.email == name || account.phone == name))
            return &account;
    }
    return nullptr;
}

DemoAccount* DemoService::accountNamed(const QString& name) {
    // std::as_const picks the const overload; without it the method would call itself without end.
    // Casting const away is allowed because this overload runs only on an object that is not
    // const.
    return const_cast<DemoAccount*>(std::as_const(*this).accountNamed(name));
}

// A matching code is used up, while a wrong one leaves the stored code in place for another try.
// Callers make their other checks first, so a request refused for another reason doesn't cost the
// user the code.
bool DemoService::takeCode(const QString& account, const QString& code) {
    auto it = codes_.find(account);
    if (it == codes_.end() || *it != code)
        return false;
    codes_.erase(it);
    return true;
}

// Signing up needs a name that is still free and a password reset needs one that exists, so the
// same search is read in opposite ways. The code is stored under the name exactly as it was sent.
FakeAnswer DemoService::sendCode(const RecordedRequest& request, bool registering) {
    const QString name = paramText(request, "name");
    const bool known = accountNamed(name) != nullptr;
    if (registering && known)
        return fail("already exsited");
    if (!registering && !known)
        return fail("not found");
    printCode(name);
    return FakeAnswer::json(Json{{"status", "ok"}});
}

// Stores a new code for the target, in place of an older one, and prints it, since the demo sends
// no mail or message.
QString DemoService::printCode(const QString& target) {
    const QByteArray random = crypto::secureRandomBytes(4);
    quint32 value = 0;
    // The bytes are joined with the first as the highest. The cast matters where char is signed:
    // the byte 0xFF would otherwise add -1 instead of 255.
    for (char byte : random)
        value = value * 256 + static_cast<quint8>(byte);
    // Keeps the last six decimal digits and pads with zeros: 42 becomes "000042". The padding
    // belongs to the code, because takeCode() compares text and not numbers.
    QString code = QStringLiteral("%1").arg(value % 1000000, 6, 10, QLatin1Char('0'));
    codes_.insert(target, code);
    QTextStream(stdout) << "verification code for " << target << ": " << code << Qt::endl;
    return code;
}

void DemoService::printSession(const DemoSession& session) {
    QTextStream(stdout) << "session token for " << session.uid << " on device " << session.device
                        << ": " << session.token << Qt::endl;
}

// Gives nullptr both for a missing session and for a wrong password. Callers therefore test the
// session first, so that they can give each case its own reason. The pointer leads into accounts_,
// and changes made through it are kept.
DemoAccount* DemoService::accountWithPassword(const RecordedRequest& request) {
    const DemoSession* session = sessionOf(paramText(request, "token"));
    if (!session)
        return nullptr;
    DemoAccount& account = accounts_[session->uid];
    return account.password == paramText(request, "password") ? &account : nullptr;
}

FakeAnswer DemoService::sendContactCode(const RecordedRequest& request) {
    if (!sessionOf(paramText(request, "token")))
        return fail("invalid token");
    if (!accountWithPassword(request))
        return fail("invalid password");
    const QString contact = paramText(request, "contact");
    if (accountNamed(contact))
        return fail("already exsited");
    // The code is filed under the new contact, not under the account, and confirmContact() has to
    // look it up by the same text.
    printCode(contact);
    return FakeAnswer::json(Json{{"status", "ok"}});
}

FakeAnswer DemoService::confirmContact(const RecordedRequest& request) {
    if (!sessionOf(paramText(request, "token")))
        return fail("invalid token");
    DemoAccount* account = accountWithPassword(request);
    if (!account)
        return fail("invalid password");
    const QString contact = paramText(request, "contact");
    // Tested again although sendContactCode() did so, because another account may have taken the
    // contact since the code was sent.
    if (accountNamed(contact))
        return fail("already exsited");
    if (!takeCode(contact, paramText(request, "code")))
        return fail("invalid code");
    // Any type other than "phone" is stored as the email. The account's name stays as it is, so
    // signing in by the name still works.
    if (paramText(request, "type") == QLatin1String("phone"))
        account->phone = contact;
    else
        account->email = contact;
    return FakeAnswer::json(Json{{"status", "ok"}});
}

// For a signed-in user who knows the present password; no code is needed. changePassword() is the
// way for one who has forgotten it.
FakeAnswer DemoService::resetPassword(const RecordedRequest& request) {
    if (!sessionOf(paramText(request, "token")))
        return fail("invalid token");
    DemoAccount* account = accountWithPassword(request);
    if (!account)
        return fail("invalid password");
    const QString next = paramText(request, "new_password");
    // A new password equal to the present one is refused. The account's sessions all stay signed
    // in after a change.
    if (next == account->password)
        return fail("already exsited");
    account->password = next;
    return FakeAnswer::json(Json{{"status", "ok"}});
}

FakeAnswer DemoService::deleteAccount(const RecordedRequest& request) {
    const DemoSession* session = sessionOf(paramText(request, "token"));
    if (!session)
        return fail("invalid token");
    // Copied, because the loop below erases the very session that the pointer leads to.
    const QString uid = session->uid;
    // The request has to repeat the uid of its own session, so a token alone does not delete an
    // account, and guests can't be deleted.
    if (uid != paramText(request, "uid") || accounts_[uid].guest)
        return fail("invalid user");
    // All sessions of the account go with it. One left behind would still pass sessionOf(), and
    // reading accounts_ by its uid would create an empty account. erase() returns the next
    // iterator, so the loop steps forward only when it keeps a session.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->uid == uid)
            it = sessions_.erase(it);
        else
            ++it;
    }
    accounts_.remove(uid);
    return FakeAnswer::json(Json{{"status", "ok"}});
}

// Creates the account without signing it in: the answer has no token, and the client has to call
// signIn() next.
FakeAnswer DemoService::signUp(const RecordedRequest& request) {
    const QString name = paramText(request, "name");
    if (accountNamed(name))
        return fail("already exsited");
    if (!takeCode(name, paramText(request, "code")))
        return fail("invalid code");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DemoAccount account;
    account.uid = QString::number(30000 + nextMember_++);
    account.name = name;
    // Any other type leaves the email empty. The account can still be found, since the same text
    // is always stored as its name.
    if (paramText(request, "type") == QLatin1String("email"))
        account.email = name;
    account.password = paramText(request, "password");
    account.type = QStringLiteral("free");
    account.roles = QStringLiteral("user");
    account.created = now;
    // A new member starts with one day of time, against one hour for a guest.
    account.planEnd = now.addDays(1);
    account.flow = 1024.0 * 1024 * 1024;
    account.oid = QStringLiteral("m") + account.uid;
    accounts_.insert(account.uid, account);
    return FakeAnswer::json(Json{{"status", "ok"}});
}

FakeAnswer DemoService::signIn(const RecordedRequest& request) {
    const DemoAccount* account = accountNamed(paramText(request, "name"));
    if (!account || account->password != paramText(request, "password"))
        return fail("invalid user or password");
    // The session the user chose to give up makes room for this one.
    const qint64 replaced = paramText(request, "tid").toLongLong();
    // A missing or unreadable "tid" turns into 0, which means that no session was chosen. The uid
    // is compared as well, so only a session of this account can be given up, and the password has
    // been checked before anything is erased.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (replaced != 0 && it->uid == account->uid && it->id == replaced)
            it = sessions_.erase(it);
        else
            ++it;
    }
    // Counted after the removal, so that the slot just given up is free for this session. A full
    // account without a valid "tid" is refused here.
    if (deviceSessionsOf(account->uid).size() >= kDeviceLimit)
        return fail("invalid link");
    DemoSession session;
    session.id = nextSession_++;
    session.token = randomToken();
    session.uid = account->uid;
    session.device = paramText(request, "device");
    session.deviceName = paramText(request, "device_name");
    session.deviceModel = paramText(request, "device_model");
    session.platform = paramText(request, "platform");
    session.osVersion = paramText(request, "device_os_version");
    session.created = QDateTime::currentDateTimeUtc();
    session.lastUsed = session.created;
    sessions_.insert(session.token, session);
    printSession(session);
    return FakeAnswer::json(statusOf(session, false));
}

// Needs no session, as the code takes the place of the old password. The name may be an email or a
// phone, but it has to be the same text the code was asked for: a code sent for the email isn't
// found under the account's name.
FakeAnswer DemoService::changePassword(const RecordedRequest& request) {
    const QString name = paramText(request, "name");
    DemoAccount* account = accountNamed(name);
    if (!account)
        return fail("not found");
    if (!takeCode(name, paramText(request, "code")))
        return fail("invalid code");
    account->password = paramText(request, "password");
    return FakeAnswer::json(Json{{"status", "ok"}});
}

// All three entries lead to the same local port and differ only in id, type, region and name, so
// one node stands in for a choice of servers.
Json DemoService::nodeList() const {
    const quint16 port = nodePort_;
    return Json::array(
        {test::nodeEntry(QStringLiteral("1"), QStringLiteral("free"), QStringLiteral("us"), port,
                         {{"name", "Local free"}, {"provider", "demo"}}),
         test::nodeEntry(QStringLiteral("2"), QStringLiteral("regular"), QStringLiteral("jp"), port,
                         {{"name", "Local regular"}, {"provider", "demo"}}),
         test::nodeEntry(QStringLiteral("3"), QStringLiteral("vip"), QStringLiteral("sg"), port,
                         {{"name", "Local VIP"}, {"provider", "demo"}})});
}

} // namespace tesk::demo
