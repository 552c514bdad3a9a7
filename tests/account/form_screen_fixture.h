#pragma once

#include "account/screens/code_request_page.h"
#include "account/screens/device_list_page.h"
#include "account/screens/login_page.h"
#include "account/screens/register_page.h"
#include "app/app_root.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/app_globals.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"

#include "support/home_root.h"
#include "ui/ui_fixture.h"

#include "account_fixture.h"

#include <QLabel>
#include <QTest>

#include <memory>

namespace tesk::test {

inline const QString kSignUpCodePath = QStringLiteral("/api/v3/send_verification/signup");
inline const QString kResetCodePath = QStringLiteral("/api/v3/send_verification/password_reset");
inline const QString kSuggestionPath = QStringLiteral("/api/v3/username/suggestion");
inline const QString kSignUpPath = QStringLiteral("/api/v3/user/signup");
inline const QString kSignInPath = QStringLiteral("/api/v3/user/signin");
inline const QString kChangePath = QStringLiteral("/api/v3/user/change");
inline const QString kStatusPath = QStringLiteral("/api/v3/user/get");
inline const QString kDeviceCheckPath = QStringLiteral("/api/v3/user/check-device-limit");
inline const QString kTokenDeletePath = QStringLiteral("/api/v3/user/token/delete");

inline Json okAnswer(Json extra = Json::object()) {
    Json answer = {{"status", "ok"}};
    answer.update(extra);
    return answer;
}

// The keys a focused submit button takes as a press: rows of "key" and "modifiers".
inline void addSubmitKeyRows() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("numpad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("select") << int(Qt::Key_Select) << int(Qt::NoModifier);
}

// Focuses `button` and strikes `key` on the keyboard: the window hands it to the focused widget.
inline void strikeKeyOn(QWidget* button, int key, int modifiers) {
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button->window()->windowHandle(), Qt::Key(key),
                    Qt::KeyboardModifiers(modifiers));
}

// The account fixture under the real root view and router, with the code-request and register
// screens routed as the app wires them; the home route shows its placeholder.
struct FormScreenFixture {
    AccountFixture account;
    std::unique_ptr<AppRoot> root;
    Router* router = nullptr;

    bool setUp() {
        if (!account.setUp())
            return false;
        account.context->setNativeSecurityVersion(QStringLiteral("sv"));
        account.context->setNativeSign(QStringLiteral("sign"));
        registerRouteScreen(codeRequestRoute());
        registerRouteScreen(registerRoute());
        registerRouteScreen(loginRoute());
        registerRouteScreen(deviceListRoute());
        root = startRootAtHome();
        router = root->router();
        account.makeModel();
        return true;
    }

    void tearDown() {
        root.reset();
        unregisterRouteScreen(QStringLiteral("code"));
        unregisterRouteScreen(QStringLiteral("register"));
        unregisterRouteScreen(QStringLiteral("login"));
        unregisterRouteScreen(QStringLiteral("unbind"));
        appGlobals().remoteConfig = Json::object();
        account.tearDown();
    }

    QWidget* top() const { return router->currentScreen(); }
    template <typename Page> Page* topAs() const { return qobject_cast<Page*>(top()); }

    void open(const QString& route, QVariantMap params) {
        NavigateOptions options;
        options.routeParams = std::move(params);
        navigateTo(route, top(), options);
    }

    // The code-request screen opened with `params`, once its configuration step has run.
    CodeRequestPage* openCodeRequest(QVariantMap params = {}) {
        open(QStringLiteral("code"), std::move(params));
        CodeRequestPage* page = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                page = topAs<CodeRequestPage>();
                return page && page->configApplied();
            },
            5000);
        return ready ? page : nullptr;
    }

    // The screen of `route` once it is on top; none when it did not come.
    template <typename Page> Page* openPage(const QString& route, QVariantMap params = {}) {
        open(route, std::move(params));
        Page* page = nullptr;
        const bool shown = QTest::qWaitFor([&] { return (page = topAs<Page>()) != nullptr; }, 3000);
        return shown ? page : nullptr;
    }

    RegisterPage* openRegister(QVariantMap params) {
        return openPage<RegisterPage>(QStringLiteral("register"), std::move(params));
    }

    // The sign-in screen opened with `params`, once the remembered credentials are in.
    LoginPage* openLogin(QVariantMap params = {}) {
        open(QStringLiteral("login"), std::move(params));
        LoginPage* page = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                page = topAs<LoginPage>();
                return page && page->credentialsApplied();
            },
            5000);
        return ready ? page : nullptr;
    }

    // The top dialog when it is a MessageDialog named `name`.
    static MessageDialog* dialogNamed(const char* name) { return test::topDialogNamed(name); }

    int requestCount(const QString& path) const {
        return int(account.service->requestsTo(path).size());
    }
};

} // namespace tesk::test
