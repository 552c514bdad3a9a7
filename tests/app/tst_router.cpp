/*
 * Drives the app's router and checks which screen ends up on top and what it was given. A location
 * passes the start-up gate and the redirects and becomes a stack of screens; a name given to
 * navigateTo is first matched to a route, an action or a link. Placeholder pages keep the typed
 * arguments, so tests can read them back. init gives each test a fresh root with the gate shut,
 * and tests that need ordinary routes call completeStartup first. Much of the state is
 * process-wide, so it is reset before and after each test.
 */
#include "account/screens/account_routes.h"
#include "account/user_model.h"
#include "api/api_environment.h"
#include "app/app_navigation.h"
#include "app/app_root.h"
#include "app/app_router.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "connection/screens/connection_routes.h"
#include "content/screens/content_routes.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "store/screens/store_routes.h"
#include "ui/button_style.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/icon_button.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"

#include "connection/app_context.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "support/await_task.h"
#include "support/home_root.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/recording_parts.h"
#include "support/test_main.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using namespace tesk;
using tesk::test::userClick;

namespace {} // namespace

namespace {

// An opener that can open nothing outside, so every name falls back to a route.
struct RouteOnlyOpener : tesk::LinkOpener {
    using Interface = tesk::LinkOpener;
    // One entry for each attempt, as "link|event name" or "link|external"; a question mark stands
    // for an event name that was not given.
    QStringList tried;
    // Records the attempt, tries the link as a route name and reports false, since nothing was
    // opened outside. A QCoro task starts running when it is called, so both effects are there as
    // soon as the call returns.
    QCoro::Task<bool> openLink(QString link, tesk::OpenLinkOptions options) override {
        tried << link + u'|' + options.eventName.value_or(QStringLiteral("?"));
        tesk::openAsRouteName(link, options.linkContext.data());
        co_return false;
    }
    QCoro::Task<bool> launchExternal(QString link) override {
        tried << link + QStringLiteral("|external");
        co_return false;
    }
};

} // namespace

namespace {

NavigateOptions withParams(QVariantMap params) {
    NavigateOptions options;
    options.routeParams = std::move(params);
    return options;
}

NavigateOptions replacing() {
    NavigateOptions options;
    options.replace = true;
    return options;
}

NavigateOptions resettingStack() {
    NavigateOptions options;
    options.resetStack = true;
    return options;
}

// With links off, a name that is no route is dropped instead of being offered to the link opener.
NavigateOptions withoutLinks() {
    NavigateOptions options;
    options.openAsLink = false;
    return options;
}

// awaitTask takes a task, so this wraps the dialog's completer in one. The completer is passed by
// value and lives in the coroutine's frame until the answer is there.
QCoro::Task<DialogResult> answerOf(Completer<DialogResult> result) {
    co_return co_await result;
}

// Gives null when the screen is of another type or is null itself.
RoutePlaceholderPage* placeholderOf(QWidget* screen) {
    return qobject_cast<RoutePlaceholderPage*>(screen);
}

// The pointer form of any_cast gives null instead of throwing when the page holds another argument
// type, so a null result also tells that a different route is on top. The pointer leads into the
// page and ends with it: read it before the next navigation that may replace the screen.
template <typename T> const T* argsOf(QWidget* screen) {
    auto* page = placeholderOf(screen);
    return page ? std::any_cast<T>(&page->args()) : nullptr;
}

QVariantMap initialized() {
    return {{QStringLiteral("initialized"), true}};
}

} // namespace

class RouterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppRoot> root;
    // Borrowed from root and set anew by init; it must not be used after cleanup has dropped root.
    Router* router = nullptr;

    // Opens the gate by completing the process-wide start-up completer; from then on locations
    // pass without the initialized flag.
    void completeStartup() { startupCompleter().complete(); }

    QString path() const { return router->currentPath(); }
    QWidget* top() const { return router->currentScreen(); }
    QWidget* context() const { return root.get(); }

private slots:
    void init() {
        // A completer that an earlier test completed would leave the gate open, so a new one is
        // put in place before the root is shown.
        startupCompleter() = Completer<>();
        test::resetProcessState();
        root = test::showAppRoot();
        router = root->router();
        QVERIFY(router);
    }

    void cleanup() {
        // Root goes first, so its screens are gone before the state they use is reset.
        root.reset();
        test::resetProcessState();
    }

    // A signed-in user in the process's user model.
    void signIn() {
        userModelOf()->setUser(parseUserAnswer(Json{{"status", "ok"},
                                                    {"token", {{"token", "t-1"}}},
                                                    {"user", {{"uid", "42"}, {"name", "alice"}}}}));
    }

    // -- the start-up gate ---------------------------------------------------------------------

    void everyLocationWaitsOnTheStartupScreen_data() {
        QTest::addColumn<QString>("location");
        // The gate has to hold before the location is matched to a route: otherwise /nowhere would
        // show the not-found page and /home would leave the start-up screen.
        QTest::newRow("root") << "/";
        QTest::newRow("home alias") << "/home";
        QTest::newRow("store") << "/store";
        QTest::newRow("login") << "/login";
        QTest::newRow("about with query") << "/about?x=1";
        QTest::newRow("unknown") << "/nowhere";
        QTest::newRow("init itself") << "/init";
    }
    void everyLocationWaitsOnTheStartupScreen() {
        QFETCH(QString, location);
        QCOMPARE(path(), QStringLiteral("/init"));
        router->go(location);
        QCOMPARE(path(), QStringLiteral("/init"));
        // Depth 1 shows that the refused location was not stacked with the start-up screen.
        QCOMPARE(router->depth(), 1);
        QCOMPARE(top()->objectName(), QStringLiteral("splashView"));
        // A map without the flag, or with a flag that is not the value true, does not pass.
        router->go(location, QVariantMap{{QStringLiteral("initialized"), QStringLiteral("true")}});
        QCOMPARE(path(), QStringLiteral("/init"));
        router->go(location, QVariantMap{{QStringLiteral("other"), true}});
        QCOMPARE(path(), QStringLiteral("/init"));
    }

    void initializedExtraPassesTheGate() {
        // completeStartup is not called here: the flag alone opens the gate.
        router->go(QStringLiteral("/store"), initialized());
        QCOMPARE(path(), QStringLiteral("/store"));
        // The parent route's screen is built beneath the store.
        QCOMPARE(router->depth(), 2);
        QCOMPARE(placeholderOf(router->screens().front())->routeName(), QStringLiteral("home"));
        QCOMPARE(placeholderOf(top())->routeName(), QStringLiteral("store"));
        // "/init" with the flag goes home even before start-up has completed.
        router->go(QStringLiteral("/init"), initialized());
        QCOMPARE(path(), QStringLiteral("/"));
    }

    void pushesBeforeStartupStayOnOneStartupScreen() {
        router->push(QStringLiteral("/store"));
        // navigateTo and push both meet the gate; had either of them stacked a screen, the depth
        // below would be more than 1.
        navigateTo(QStringLiteral("faq"), context());
        QCOMPARE(path(), QStringLiteral("/init"));
        QCOMPARE(router->depth(), 1);
    }

    void afterStartupInitGoesHomeAndEverythingPasses() {
        completeStartup();
        router->go(QStringLiteral("/init"));
        QCOMPARE(path(), QStringLiteral("/"));
        QCOMPARE(placeholderOf(top())->routeName(), QStringLiteral("home"));
        router->go(QStringLiteral("/about"));
        QCOMPARE(path(), QStringLiteral("/about"));
        // The path keeps the spelling that was asked for: /home is not turned into "/".
        router->go(QStringLiteral("/home"));
        QCOMPARE(path(), QStringLiteral("/home"));
    }

    void signedInUserLandsOnAccount_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("login") << "login";
        QTest::newRow("code") << "code";
        QTest::newRow("register") << "register";
    }
    void signedInUserLandsOnAccount() {
        QFETCH(QString, route);
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(route, context());
        QCOMPARE(path(), QStringLiteral("/") + route);
        // Back to home, so the second attempt starts from the same stack as the first and does not
        // find the route already on top.
        router->pop();

        signIn();
        navigateTo(route, context());
        QCOMPARE(path(), QStringLiteral("/account"));
        QCOMPARE(placeholderOf(top())->routeName(), QStringLiteral("account"));
        router->go(QStringLiteral("/") + route);
        QCOMPARE(path(), QStringLiteral("/account"));
    }

    void unknownLocationShowsTheNotFoundPage() {
        completeStartup();
        router->go(QStringLiteral("/nowhere"));
        QCOMPARE(top()->objectName(), QStringLiteral("notFoundPage"));
        // Its button returns home, replacing the stack.
        auto* button = top()->findChild<QWidget*>(QStringLiteral("returnHomeButton"));
        QVERIFY(button);
        QVERIFY(userClick(button));
        QCOMPARE(path(), QStringLiteral("/"));
        QCOMPARE(router->depth(), 1);
    }

    void redirectLoopsEndOnTheErrorPage() {
        completeStartup();
        // A separate router with its own routes keeps the app's table out of this test. The routes
        // a and b send a request back and forth, while the third one redirects to itself.
        RouterConfig config;
        Route a;
        a.path = QStringLiteral("/a");
        a.redirect = [](const RouterState&) {
            return std::optional<QString>(QStringLiteral("/b"));
        };
        a.builder = [](const RouterState&) { return new QLabel(QStringLiteral("a")); };
        Route b;
        b.path = QStringLiteral("/b");
        b.redirect = [](const RouterState&) {
            return std::optional<QString>(QStringLiteral("/a"));
        };
        b.builder = [](const RouterState&) { return new QLabel(QStringLiteral("b")); };
        // Captured by reference below, so it has to be declared before the router and outlive it.
        int hops = 0;
        Route chain;
        chain.path = QStringLiteral("/c");
        // The query changes at each hop, so no location comes up twice: /c, then /c?n=1, /c?n=3
        // (one parameter plus hop 2), /c?n=4 and so on. A check for repeated locations would miss
        // this loop; a limit on the number of redirects ends it.
        chain.redirect = [&hops](const RouterState& state) -> std::optional<QString> {
            ++hops;
            return QStringLiteral("/c?n=") + QString::number(state.queryParameters.size() + hops);
        };
        chain.builder = [](const RouterState&) { return new QLabel(QStringLiteral("c")); };
        config.routes = {a, b, chain};
        config.errorBuilder = [](const RouterState&) {
            auto* page = new QLabel(QStringLiteral("error"));
            page->setObjectName(QStringLiteral("error"));
            return page;
        };
        // The router is given a pointer to the stack; declared first, the stack is destroyed after
        // the router.
        QStackedWidget stack;
        Router own(&stack, config);
        own.go(QStringLiteral("/a"));
        QCOMPARE(own.currentScreen()->objectName(), QStringLiteral("error"));
        own.go(QStringLiteral("/c"));
        QCOMPARE(own.currentScreen()->objectName(), QStringLiteral("error"));
        QCOMPARE(hops, 6); // five redirects followed, the sixth refused
    }

    void aScreenThatFailsToBuildGivesTheNotFoundPage() {
        completeStartup();
        // The builder throws; navigateTo must come back normally with the not-found page in place
        // of the screen.
        registerRouteScreen(QStringLiteral("menu"), [](const std::any&) -> QWidget* {
            throw std::runtime_error("broken screen");
        });
        navigateTo(QStringLiteral("menu"), context());
        // The registration is undone before the check, because a failed QCOMPARE leaves the
        // function at once and would keep the broken screen registered for later tests.
        unregisterRouteScreen(QStringLiteral("menu"));
        QCOMPARE(top()->objectName(), QStringLiteral("notFoundPage"));
        // A value the screen cannot take is such a failure too.
        navigateTo(QStringLiteral("store"), context(),
                   withParams(QVariantMap{{QStringLiteral("type"), QVariantList{1, 2}}}));
        QCOMPARE(top()->objectName(), QStringLiteral("notFoundPage"));
    }

    // -- parameters ----------------------------------------------------------------------------

    void previousRouteComesFromExtraOnly() {
        completeStartup();
        // prev in a link is ignored and the route's own name is used, while name from the same
        // query is taken over. A caller inside the app can set the previous route through the
        // parameters, as below.
        router->go(QStringLiteral("/login?prev=store&name=ann"));
        auto* login = argsOf<LoginRouteArgs>(top());
        QVERIFY(login);
        QCOMPARE(login->previousRoute, QStringLiteral("login"));
        QCOMPARE(login->name, std::optional<QString>(QStringLiteral("ann")));
        QVERIFY(!login->password);

        navigateTo(QStringLiteral("login"), context(),
                   withParams(QVariantMap{{QStringLiteral("prev"), QStringLiteral("store")}}));
        QCOMPARE(argsOf<LoginRouteArgs>(top())->previousRoute, QStringLiteral("store"));

        router->go(QStringLiteral("/code?prev=store"));
        QCOMPARE(argsOf<CodeRequestRouteArgs>(top())->previousRoute, QStringLiteral("code"));
        // Without a type in the request, the code screen falls back to register.
        QCOMPARE(argsOf<CodeRequestRouteArgs>(top())->type, QStringLiteral("register"));
        router->go(QStringLiteral("/register?prev=store"));
        QCOMPARE(argsOf<RegisterRouteArgs>(top())->previousRoute, QStringLiteral("register"));
    }

    void registerCodeKeepsDigitsOnly_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QString>>("code");
        // %20 is decoded to a space first, giving "12a3-4 5"; dropping all but the digits leaves
        // 12345.
        QTest::newRow("mixed") << "code=12a3-4%205" << std::optional<QString>("12345");
        // Leading zeros stay, as the code is kept as text and not as a number.
        QTest::newRow("digits") << "code=0042" << std::optional<QString>("0042");
        // A code without digits is present but empty, while a code that is not in the query has no
        // value at all. This row and the next keep the two cases apart.
        QTest::newRow("letters only") << "code=abc" << std::optional<QString>("");
        QTest::newRow("absent") << "name=x" << std::optional<QString>();
    }
    void registerCodeKeepsDigitsOnly() {
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, code);
        completeStartup();
        router->go(QStringLiteral("/register?") + query);
        auto* args = argsOf<RegisterRouteArgs>(top());
        QVERIFY(args);
        QCOMPARE(args->code, code);
    }

    void flagsAreAbsentWhenMissing_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<std::optional<bool>>("flag");
        QTest::newRow("missing") << "/store" << std::optional<bool>();
        QTest::newRow("true") << "/store?showIAP=true" << std::optional<bool>(true);
        QTest::newRow("TRUE") << "/store?showIAP=TRUE" << std::optional<bool>(true);
        QTest::newRow("1") << "/store?showIAP=1" << std::optional<bool>(true);
        QTest::newRow("on") << "/store?showIAP=on" << std::optional<bool>(true);
        // yes is not among the accepted words, so it counts as false, and so does an empty value.
        // Neither is treated as missing.
        QTest::newRow("yes") << "/store?showIAP=yes" << std::optional<bool>(false);
        QTest::newRow("empty") << "/store?showIAP=" << std::optional<bool>(false);
    }
    void flagsAreAbsentWhenMissing() {
        QFETCH(QString, location);
        QFETCH(std::optional<bool>, flag);
        completeStartup();
        router->go(location);
        QCOMPARE(argsOf<StoreRouteArgs>(top())->showIAP, flag);
    }

    void otherFlagsAndTexts() {
        completeStartup();
        router->go(QStringLiteral("/faq?title=Speed%20tips&contain=1"));
        auto* faq = argsOf<FaqRouteArgs>(top());
        QCOMPARE(faq->title, std::optional<QString>(QStringLiteral("Speed tips")));
        QVERIFY(faq->contain);
        // The same route opened again by go keeps its screen, as a page of the same location
        // does: leave it first.
        router->go(QStringLiteral("/"));
        router->go(QStringLiteral("/faq"));
        QVERIFY(!argsOf<FaqRouteArgs>(top())->contain);

        router->go(QStringLiteral("/nodes?type=vip"));
        // The type text is turned into a tier number: vip gives 2, regular 1 and free 0. Home is
        // opened in between because a second go to /nodes would keep the old screen with its old
        // arguments.
        QCOMPARE(argsOf<NodesRouteArgs>(top())->tier, 2);
        router->go(QStringLiteral("/"));
        router->go(QStringLiteral("/nodes?type=regular"));
        QCOMPARE(argsOf<NodesRouteArgs>(top())->tier, 1);
        router->go(QStringLiteral("/"));
        router->go(QStringLiteral("/nodes?type=free"));
        QCOMPARE(argsOf<NodesRouteArgs>(top())->tier, 0);
        router->go(QStringLiteral("/topSites"));
        QVERIFY(argsOf<TopSitesRouteArgs>(top()));
        QVERIFY(!argsOf<TopSitesRouteArgs>(top())->openedAfterConnect);
    }

    void storeDevicesIsANumber_data() {
        QTest::addColumn<QVariant>("devices");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("text") << QVariant("3") << std::optional<qint64>(3);
        QTest::newRow("number") << QVariant(5) << std::optional<qint64>(5);
        QTest::newRow("spaces") << QVariant(" 7 ") << std::optional<qint64>(7);
        QTest::newRow("no number") << QVariant("three") << std::optional<qint64>();
        // 2.5 is not rounded or cut to 2: text that is not a whole number gives no value.
        QTest::newRow("fraction") << QVariant("2.5") << std::optional<qint64>();
        QTest::newRow("empty") << QVariant("") << std::optional<qint64>();
        QTest::newRow("missing") << QVariant() << std::optional<qint64>();
    }
    void storeDevicesIsANumber() {
        QFETCH(QVariant, devices);
        QFETCH(std::optional<qint64>, expected);
        completeStartup();
        router->go(QStringLiteral("/"));
        QVariantMap params;
        // An invalid variant stands for a parameter that was not given, so the key is left out
        // instead of being set to an invalid value.
        if (devices.isValid())
            params.insert(QStringLiteral("devices"), devices);
        navigateTo(QStringLiteral("store"), context(), withParams(params));
        QCOMPARE(argsOf<StoreRouteArgs>(top())->devices, expected);
        // The same through a link's query.
        if (devices.typeId() == QMetaType::QString) {
            // The value is percent-encoded so that the spaces of " 7 " are kept in the link, as
            // /store?devices=%207%20.
            router->go(QStringLiteral("/store?devices=") +
                       QString::fromUtf8(QUrl::toPercentEncoding(devices.toString())));
            QCOMPARE(argsOf<StoreRouteArgs>(top())->devices, expected);
        }
    }

    // The payment screens open only from a checkout's own record: a link or a menu entry that
    // names them lands on the store, whatever it claims was paid.
    void paymentScreensOpenOnlyFromACheckout_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("pending link") << "/paymentPending?oid=9&payurl=https%3A%2F%2Fa";
        QTest::newRow("status link") << "/paymentStatus?url=https%3A%2F%2Fpay&success=on";
    }
    void paymentScreensOpenOnlyFromACheckout() {
        QFETCH(QString, location);
        completeStartup();
        router->go(QStringLiteral("/"));
        // The link carries values of its own but no record, and so the store is shown.
        router->go(location);
        QVERIFY(argsOf<StoreRouteArgs>(top()));
        QVERIFY(!argsOf<PaymentPendingRouteArgs>(top()));
        QVERIFY(!argsOf<PaymentStatusRouteArgs>(top()));
    }
    void paymentScreensCarryTheirRecord() {
        completeStartup();
        router->go(QStringLiteral("/"));
        PaymentCheckout checkout;
        checkout.orderId = QStringLiteral("o-1");
        checkout.payUrl = QStringLiteral("https://pay");
        checkout.qrCode = true;
        checkout.fromOid = QStringLiteral("12");
        // checkoutParams puts the whole record in the map, and the screen gets it back as a typed
        // value; fromOid shows that an optional field survives as well.
        navigateTo(QStringLiteral("paymentPending"), context(),
                   withParams(checkoutParams(checkout)));
        auto* pending = argsOf<PaymentPendingRouteArgs>(top());
        // The first half tells that the right route is on top, the second that a record came
        // along.
        QVERIFY(pending && pending->checkout);
        QCOMPARE(pending->checkout->orderId, QStringLiteral("o-1"));
        QCOMPARE(pending->checkout->payUrl, std::optional<QString>(QStringLiteral("https://pay")));
        QVERIFY(pending->checkout->qrCode);
        QCOMPARE(pending->checkout->fromOid, std::optional<QString>(QStringLiteral("12")));

        PaymentOutcome outcome;
        outcome.success = true;
        navigateTo(QStringLiteral("paymentStatus"), context(), withParams(outcomeParams(outcome)));
        auto* status = argsOf<PaymentStatusRouteArgs>(top());
        QVERIFY(status && status->outcome);
        QCOMPARE(status->outcome->success, std::optional<bool>(true));
    }

    void unbindFromALinkGetsNoTokensOrCallback() {
        completeStartup();
        // From a link both values are plain text. Text is no token list and no callback, so each
        // is left without a value and the page still opens.
        router->go(QStringLiteral("/unbind?tokens=abc&login=x"));
        auto* fromLink = argsOf<DeviceListRouteArgs>(top());
        QVERIFY(fromLink);
        QVERIFY(!fromLink->tokens);
        QVERIFY(!fromLink->signIn);

        bool called = false;
        // The coroutine captures called by reference and runs to its end within the call, as it
        // waits for nothing. That is why called can be checked right after signIn below.
        SignInCallback callback = [&called](std::optional<QString>) -> QCoro::Task<> {
            called = true;
            co_return;
        };
        // A token list is a list of maps; the last part of this test shows what happens to a list
        // of numbers.
        QVariantList tokens{QVariantMap{{QStringLiteral("token"), QStringLiteral("t1")}}};
        navigateTo(
            QStringLiteral("unbind"), context(),
            withParams(QVariantMap{{QStringLiteral("tokens"), tokens},
                                   {QStringLiteral("login"), QVariant::fromValue(callback)}}));
        auto* args = argsOf<DeviceListRouteArgs>(top());
        QVERIFY(args->tokens);
        QCOMPARE(args->tokens->size(), 1);
        QVERIFY(args->signIn);
        args->signIn(std::nullopt);
        QVERIFY(called);

        // A list whose entries are not maps counts as no tokens. The page opens all the same,
        // unlike the store above, where a type of the wrong kind leads to the not-found page.
        navigateTo(QStringLiteral("unbind"), context(),
                   withParams(QVariantMap{{QStringLiteral("tokens"), QVariantList{1, 2}}}));
        QVERIFY(!argsOf<DeviceListRouteArgs>(top())->tokens);
    }

    void phoneNumberIsBuiltFromTheParameters() {
        completeStartup();
        // The number is put together from a plus sign, dialCode and phone: 1 and 5551234 give
        // +15551234, and the dial code itself becomes +1.
        router->go(QStringLiteral("/code?phone=5551234&isoCode=US&dialCode=1&isPhone=true"));
        auto* args = argsOf<CodeRequestRouteArgs>(top());
        const PhoneNumber fromLink{QStringLiteral("+15551234"), QStringLiteral("+1"),
                                   QStringLiteral("US")};
        QCOMPARE(args->phoneNumber, std::optional<PhoneNumber>(fromLink));
        QCOMPARE(args->isPhone, std::optional<bool>(true));
        router->go(QStringLiteral("/"));
        router->go(QStringLiteral("/code"));
        QVERIFY(!argsOf<CodeRequestRouteArgs>(top())->isPhone);
        QVERIFY(!argsOf<CodeRequestRouteArgs>(top())->phoneNumber);

        // The phone input's own value is taken as it is.
        const PhoneNumber typed{QStringLiteral("+8613800138000"), QStringLiteral("+86"),
                                QStringLiteral("CN")};
        // isoCode says US while the value says CN; the finished PhoneNumber wins and nothing in it
        // is replaced.
        navigateTo(QStringLiteral("register"), context(),
                   withParams(QVariantMap{{QStringLiteral("phone"), QVariant::fromValue(typed)},
                                          {QStringLiteral("isoCode"), QStringLiteral("US")}}));
        QCOMPARE(argsOf<RegisterRouteArgs>(top())->phoneNumber, std::optional<PhoneNumber>(typed));
    }

    // -- navigateTo ----------------------------------------------------------------------------

    void aliasesAndTheirCase_data() {
        // Each row gives a spelling, the path it must lead to and the type parameter it brings;
        // the type is empty for the routes that get none from their alias.
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("type");
        QTest::newRow("nodesRegular") << "nodesRegular"
                                      << "/nodes"
                                      << "regular";
        QTest::newRow("nodesregular") << "nodesregular"
                                      << "/nodes"
                                      << "regular";
        QTest::newRow("nodes-regular") << "nodes-regular"
                                       << "/nodes"
                                       << "regular";
        QTest::newRow("nodesVip") << "nodesVip"
                                  << "/nodes"
                                  << "vip";
        QTest::newRow("nodes-vip") << "nodes-vip"
                                   << "/nodes"
                                   << "vip";
        QTest::newRow("storeVip") << "storeVip"
                                  << "/store"
                                  << "vip";
        QTest::newRow("store-vip") << "store-vip"
                                   << "/store"
                                   << "vip";
        QTest::newRow("accountmanage") << "accountmanage"
                                       << "/accountManage"
                                       << "";
        QTest::newRow("account-manage") << "account-manage"
                                        << "/accountManage"
                                        << "";
        QTest::newRow("plan-upgrade") << "plan-upgrade"
                                      << "/planUpgrade"
                                      << "";
        QTest::newRow("sharehistory") << "sharehistory"
                                      << "/shareHistory"
                                      << "";
        QTest::newRow("top-sites") << "top-sites"
                                   << "/topSites"
                                   << "";
    }
    void aliasesAndTheirCase() {
        QFETCH(QString, alias);
        QFETCH(QString, location);
        QFETCH(QString, type);
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(alias, context());
        QCOMPARE(path(), location);
        // The 2 stands for home and the screen on top of it: an alias is pushed like an ordinary
        // name.
        QCOMPARE(router->depth(), 2);
        // Store and nodes have a type to compare; for the other routes both lookups give null and
        // the path and depth alone are checked.
        if (auto* store = argsOf<StoreRouteArgs>(top()))
            QCOMPARE(store->type.value_or(QString()), type);
        if (auto* nodes = argsOf<NodesRouteArgs>(top()))
            QCOMPARE(nodes->type.value_or(QString()), type);
    }

    void givenParametersWinOverTheAliasOnes() {
        completeStartup();
        router->go(QStringLiteral("/"));
        // storeVip brings type vip by itself, and the caller's regular replaces it.
        navigateTo(QStringLiteral("storeVip"), context(),
                   withParams(QVariantMap{{QStringLiteral("type"), QStringLiteral("regular")}}));
        QCOMPARE(argsOf<StoreRouteArgs>(top())->type,
                 std::optional<QString>(QStringLiteral("regular")));
    }

    void aliasCaseMatters() {
        // A name whose spelling is not known is handed back as it came, so a later step can still
        // try it as a link. The all-lowercase storevip is a known spelling and resolves to store.
        QCOMPARE(resolveRouteAlias(QStringLiteral("STOREVIP")).name, QStringLiteral("STOREVIP"));
        QCOMPARE(resolveRouteAlias(QStringLiteral("Storevip")).name, QStringLiteral("Storevip"));
        QCOMPARE(resolveRouteAlias(QStringLiteral("storevip")).name, QStringLiteral("store"));
    }

    void pushReplaceAndReset() {
        completeStartup();
        router->go(QStringLiteral("/"));
        // The stack becomes home, store, faq, which makes 3. With replace, about takes the place
        // of faq and the depth stays 3, so one pop leads to the store.
        navigateTo(QStringLiteral("store"), context());
        navigateTo(QStringLiteral("faq"), context());
        QCOMPARE(router->depth(), 3);
        navigateTo(QStringLiteral("about"), context(), replacing());
        QCOMPARE(router->depth(), 3);
        QCOMPARE(path(), QStringLiteral("/about"));
        router->pop();
        QCOMPARE(path(), QStringLiteral("/store"));
        navigateTo(QStringLiteral("share"), context(), resettingStack());
        QCOMPARE(router->depth(), 2); // home beneath its child
        QCOMPARE(path(), QStringLiteral("/share"));
        // Home is not stacked on itself: share goes away and the depth is 1, not 2.
        navigateTo(QStringLiteral("home"), context(), replacing());
        QCOMPARE(router->depth(), 1);
        QCOMPARE(path(), QStringLiteral("/"));
    }

    void homeKeepsItsScreenAcrossGo() {
        completeStartup();
        router->go(QStringLiteral("/"));
        // The guarded pointer turns null if home is deleted, so the comparison fails for a rebuilt
        // screen even if that got the same address.
        QPointer<QWidget> home = top();
        navigateTo(QStringLiteral("store"), context());
        navigateTo(QStringLiteral("home"), context());
        QCOMPARE(top(), home.data());
    }

    void coveredAndUncoveredReachTheSubscriber() {
        completeStartup();
        router->go(QStringLiteral("/"));
        QWidget* home = top();
        int covered = 0;
        int uncovered = 0;
        // The observer outlives this test, and the callbacks hold references to locals, so the
        // subscription has to end before the function does.
        AppRouter::routeObserver().subscribe(
            home, [&] { ++covered; }, [&] { ++uncovered; });
        navigateTo(QStringLiteral("store"), context());
        QCOMPARE(covered, 1);
        navigateTo(QStringLiteral("faq"), context());
        QCOMPARE(covered, 1); // the store was covered, not home again
        router->pop();
        // The first pop takes away faq and uncovers the store; the next one uncovers home.
        QCOMPARE(uncovered, 0);
        router->pop();
        QCOMPARE(uncovered, 1);
        navigateTo(QStringLiteral("store"), context());
        navigateTo(QStringLiteral("home"), context()); // the stack replaced down to home
        QCOMPARE(uncovered, 2);
        AppRouter::routeObserver().unsubscribe(home);
    }

    void pageBackButtonPopsOnlyItsOwnPage() {
        completeStartup();
        router->go(QStringLiteral("/"));
        auto* homePage = qobject_cast<PageScaffold*>(top());
        QVERIFY(homePage);
        QVERIFY(homePage->backButton()->isHidden());
        navigateTo(QStringLiteral("store"), context());
        auto* store = qobject_cast<PageScaffold*>(top());
        // The back button may appear later than the page itself, so the test waits up to two
        // seconds for it before clicking.
        QVERIFY(QTest::qWaitFor([&] { return !store->backButton()->isHidden(); }, 2000));
        QVERIFY(userClick(store->backButton()));
        QCOMPARE(path(), QStringLiteral("/"));
    }

    void deadOrForeignContextDoesNothing() {
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(QStringLiteral("store"), nullptr);
        // A widget that exists but does not belong to the router's tree: its request is dropped
        // just like one with a null context.
        QLabel stranger;
        navigateTo(QStringLiteral("store"), &stranger);
        QCOMPARE(path(), QStringLiteral("/"));
        // A screen popped off the stack is no longer mounted.
        navigateTo(QStringLiteral("faq"), context());
        // Depending on when the popped screen is deleted, data gives a null pointer or an
        // unmounted widget; neither may open the store.
        QPointer<QWidget> faq = top();
        router->pop();
        navigateTo(QStringLiteral("store"), faq.data());
        QCOMPARE(path(), QStringLiteral("/"));
    }

    void unknownNameIsTriedAsALinkThenAsARoute() {
        completeStartup();
        router->go(QStringLiteral("/"));
        auto opener = test::install<RouteOnlyOpener>();
        // The reference points into the opener, so opener has to stay in scope as long as tried is
        // read.
        QStringList& tried = opener->tried;
        // #faq is no route name, so it goes to the opener with the event name launch_url_route.
        // The opener's fallback opens the route faq, and nothing has to be waited for since its
        // task runs at once.
        navigateTo(QStringLiteral("#faq"), context());
        QCOMPARE(tried, QStringList{QStringLiteral("#faq|launch_url_route")});
        QCOMPARE(path(), QStringLiteral("/faq"));

        // A capitalised "home" is no route: one link attempt, then nothing.
        router->go(QStringLiteral("/store"));
        tried.clear();
        navigateTo(QStringLiteral("Home"), context());
        // One entry and no second: the fallback does not send the name back to the opener, which
        // could go on without end.
        QCOMPARE(tried, QStringList{QStringLiteral("Home|launch_url_route")});
        QCOMPARE(path(), QStringLiteral("/store"));

        // With links off nothing is tried at all.
        tried.clear();
        navigateTo(QStringLiteral("#faq"), context(), withoutLinks());
        QVERIFY(tried.isEmpty());
        QCOMPARE(path(), QStringLiteral("/store"));
    }

    void withoutALinkOpenerNamesFallBackToRoutes() {
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(QStringLiteral("store"), context());
        // The screen asking is closed first (replace), then the route opens.
        navigateTo(QStringLiteral("#redeem"), top(), replacing());
        // Here the route may open in a later turn of the event loop, hence the wait, where the
        // test with its own opener compares at once.
        QVERIFY(QTest::qWaitFor([&] { return path() == QLatin1String("/redeem"); }, 5000));
        QCOMPARE(router->depth(), 2);
        navigateTo(QStringLiteral("Home"), context());
        // A route opened for the name would show within these turns of the event loop.
        QTest::qWait(20);
        QCOMPARE(path(), QStringLiteral("/redeem"));
    }

    void logoutSignsOutAndClosesWithReplace() {
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(QStringLiteral("account"), context());
        // Sign-out only runs while a host is chosen; nothing listens there.
        apiEnvironment().setChosenHost(QStringLiteral("http://127.0.0.1:9"));
        apiEnvironment().setHostChosen(true);
        signIn();
        // Sign-out is a task, so the user may go away some time after the call. Without replace
        // the account screen stays where it is.
        navigateTo(QStringLiteral("logout"), context());
        QVERIFY(QTest::qWaitFor([] { return !userModelOf()->isSignedIn(); }, 5000));
        QCOMPARE(path(), QStringLiteral("/account"));
        // The first logout cleared the user, so the second one needs a new sign-in; otherwise the
        // wait below would be met at once and prove nothing.
        signIn();
        navigateTo(QStringLiteral("logout"), context(), replacing());
        QVERIFY(QTest::qWaitFor([] { return !userModelOf()->isSignedIn(); }, 5000));
        QCOMPARE(path(), QStringLiteral("/"));
    }

    void noticeDialogLines_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QStringList>("lines");
        // The row holds the translation key and not the text: Qt Test calls a data function before
        // init, and the test replaces the key once the app is up. This line stands in when both
        // notices are empty; otherwise an empty notice is left out.
        QTest::newRow("both empty") << ""
                                    << "" << QStringList{QStringLiteral("no_notice")};
        QTest::newRow("home only") << "Maintenance"
                                   << "" << QStringList{"Maintenance"};
        QTest::newRow("shop only") << ""
                                   << "Sale" << QStringList{"Sale"};
        QTest::newRow("both") << "A"
                              << "B" << QStringList{"A", "B"};
    }
    void noticeDialogLines() {
        QFETCH(QString, home);
        QFETCH(QString, shop);
        QFETCH(QStringList, lines);
        completeStartup();
        router->go(QStringLiteral("/"));
        // Both notices come from the remote configuration, so they have to be set before the
        // dialog is opened.
        appGlobals().remoteConfig = Json{{"home_popup", toStd(home)}, {"shop_popup", toStd(shop)}};
        navigateTo(QStringLiteral("notice"), context());
        DialogHandle dialog = dialogHost()->top();
        QVERIFY(dialog.isOpen());
        auto* message = qobject_cast<MessageDialog*>(dialog.dialog());
        QVERIFY(message);
        QStringList expected = lines;
        if (expected == QStringList{QStringLiteral("no_notice")})
            expected = {translate(QStringLiteral("no_notice"))};
        QCOMPARE(message->lines(), expected);
        QVERIFY(!message->fields().textAlign);
        QVERIFY(message->dismissButton());
        QVERIFY(userClick(message->dismissButton()));
        QVERIFY(!dialog.isOpen());
        // The handle still gives the result after the dialog has closed. The dismiss button counts
        // as a confirmation, not as a cancel.
        const auto answer = tesk::test::awaitTask(answerOf(dialog.result()));
        QVERIFY(answer && isConfirmed(*answer));
    }

    void toursResetRemovesThePreferenceAndGoesHome() {
        completeStartup();
        router->go(QStringLiteral("/"));
        auto store = preferenceStoreInstance();
        // Preferences are loaded in their own time, so the test writes its values after the store
        // reports that it is loaded.
        QVERIFY(QTest::qWaitFor([&] { return store->loaded(); }, 5000));
        // tours is the entry to be removed; langCode shows at the end that the reset leaves other
        // entries alone.
        store->replaceAll(Json{{"tours", Json{{"home", 1}}}, {"langCode", "en"}});
        navigateTo(QStringLiteral("setting"), context());

        navigateTo(QStringLiteral("tour-reset"), context());
        auto* confirm = qobject_cast<ConfirmDialog*>(dialogHost()->top().dialog());
        QVERIFY(confirm);
        QCOMPARE(confirm->titleLabel()->text(), translate(QStringLiteral("tours_reset")));
        QCOMPARE(confirm->confirmButton()->text(), translate(QStringLiteral("reset")));
        auto* message = confirm->findChild<QLabel*>(QStringLiteral("toursResetMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), translate(QStringLiteral("tours_reset_msg")));
        QVERIFY(confirm->cancelButton());
        QVERIFY(userClick(confirm->cancelButton()));
        // The answer's task runs from the event loop; a reset would happen within this.
        QTest::qWait(20);
        QVERIFY(store->hasPreference(QStringLiteral("tours")));
        QCOMPARE(path(), QStringLiteral("/setting"));

        // The second round uses another spelling and confirms. The test waits for the path and
        // then looks at the store at once, so the preference must be gone by the time home is
        // shown.
        navigateTo(QStringLiteral("toursReset"), context());
        confirm = qobject_cast<ConfirmDialog*>(dialogHost()->top().dialog());
        QVERIFY(userClick(confirm->confirmButton()));
        QVERIFY(QTest::qWaitFor([&] { return path() == QLatin1String("/"); }, 5000));
        QVERIFY(!store->hasPreference(QStringLiteral("tours")));
        QVERIFY(store->hasPreference(QStringLiteral("langCode")));
    }

    // Every spelling of an action opens that action's dialog.
    void actionNamesOpenTheirDialog_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dialog");
        for (const char* name :
             {"toursReset", "tours-reset", "toursreset", "tourReset", "tour-reset", "tourreset"})
            QTest::newRow(name) << name << "toursResetDialog";
        for (const char* name : {"backupDomain", "backupdomain", "backup-domain"})
            QTest::newRow(name) << name << "backupDomainDialog";
        QTest::newRow("notice") << "notice"
                                << "noticeDialog";
    }
    void actionNamesOpenTheirDialog() {
        QFETCH(QString, name);
        QFETCH(QString, dialog);
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(name, context());
        QVERIFY(dialogHost()->top().isOpen());
        QCOMPARE(dialogHost()->top().dialog()->objectName(), dialog);
        // An action opens its dialog over the present screen and leaves the path alone.
        QCOMPARE(path(), QStringLiteral("/"));
        dialogHost()->closeAll();
    }

    void backupDomainShowsThePageAloneAndClosesOutside() {
        completeStartup();
        router->go(QStringLiteral("/"));
        navigateTo(QStringLiteral("backup-domain"), context());
        DialogHandle dialog = dialogHost()->top();
        auto* message = qobject_cast<MessageDialog*>(dialog.dialog());
        QVERIFY(message);
        QVERIFY(message->findChild<QWidget*>(QStringLiteral("backupDomainPage")));
        // With neither a dismiss button nor a close icon, the dialog is closed by a click on the
        // backdrop. The point 5,5 lies in the backdrop's corner, clear of the dialog's card.
        QVERIFY(!message->dismissButton());
        QVERIFY(!message->closeIcon());
        QVERIFY(
            userClick(root->findChild<QWidget*>(QStringLiteral("dialogBackdrop")), QPoint(5, 5)));
        QVERIFY(!dialog.isOpen());
    }

    void repairNetworkRunsOnlyAfterConfirmation() {
        // A context without a library, and nothing to discover: the repair runs to its end fast.
        registerAppContext(std::make_shared<AppContext>());
        // Empty host lists leave the repair nothing to ask, and a settle time of 0 takes away its
        // pause, so its end comes within the limit below.
        Settings::overlay(Json{{"hubDomains", Json::array()},
                               {"channelHubDomains", Json::object()},
                               {"backupPages", Json::array()},
                               {"networkRepairSettleMs", 0}});
        completeStartup();
        router->go(QStringLiteral("/"));
        // The busy dialog is told from the question before it by its transparent card. With no
        // message dialog on top the cast gives null and the answer is false.
        const auto busyShown = [] {
            auto* top = qobject_cast<MessageDialog*>(dialogHost()->top().dialog());
            return top && top->transparentCard();
        };
        navigateTo(QStringLiteral("repairNetwork"), context());
        auto* dialog = qobject_cast<MessageDialog*>(dialogHost()->top().dialog());
        QVERIFY(dialog && dialog->closeIcon());
        // The close icon refuses the repair; in the second round the dismiss button is what
        // confirms it.
        QVERIFY(userClick(dialog->closeIcon()));
        // A repair started anyway would show its busy card within this.
        QTest::qWait(50);
        QVERIFY(!busyShown());
        navigateTo(QStringLiteral("repairNetwork"), context());
        dialog = qobject_cast<MessageDialog*>(dialogHost()->top().dialog());
        QVERIFY(userClick(dialog->dismissButton()));
        // The busy card is looked for first. Without that, the wait for zero open dialogs could be
        // met between the question closing and the repair starting.
        QVERIFY(QTest::qWaitFor(busyShown, 5000));
        // Nothing answers, so the busy dialog closes without a success dialog.
        QVERIFY(QTest::qWaitFor([] { return dialogHost()->openCount() == 0; }, 20000));
    }

    void openStoreOrShareActsOnTheAnswer() {
        completeStartup();
        router->go(QStringLiteral("/"));
        // No answer, false and a text other than share all leave the user on home. Further down,
        // true opens the store with the given parameters, and the text share opens the share
        // screen.
        openStoreOrShare(context(), std::nullopt);
        openStoreOrShare(context(), QVariant(false));
        openStoreOrShare(context(), QVariant(QStringLiteral("other")));
        QCOMPARE(path(), QStringLiteral("/"));
        openStoreOrShare(context(), QVariant(true),
                         QVariantMap{{QStringLiteral("type"), QStringLiteral("vip")}});
        QCOMPARE(path(), QStringLiteral("/store"));
        QCOMPARE(argsOf<StoreRouteArgs>(top())->type,
                 std::optional<QString>(QStringLiteral("vip")));
        openStoreOrShare(context(), QVariant(QStringLiteral("share")));
        QCOMPARE(path(), QStringLiteral("/share"));
    }
};

TESK_TEST(RouterTest)

#include "tst_router.moc"
