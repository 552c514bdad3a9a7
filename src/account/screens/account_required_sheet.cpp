/*
 * Builds the account-required dialog and turns its answer into navigation. The answer is a
 * confirmation for registration, a route name from the footer button, or nothing when the dialog
 * is declined. showAccountRequiredSheet tests for them in that order, and only the last one, with
 * replace set, leads to closing the page. Both the page and the navigator can change while the
 * dialog is open or the closing delay runs, so the page is held through a guarded pointer and
 * checked again before it is closed.
 */
#include "account/screens/account_required_sheet.h"

#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// A declined sheet shown with `replace` closes its screen no sooner than this after it opened.
constexpr auto kReplaceCloseDelay = 350ms;

StyledButton* buildLoginFooter() {
    ButtonStyle style = primaryButtonStyle(currentBrandTheme());
    style.fontPixelSize = 20;
    style.boldLabel = true;
    auto* button = new StyledButton(QString(), style);
    button->setObjectName(QStringLiteral("accountRequiredLogin"));
    showFirstTranslation(button, {QStringLiteral("account_required_login"),
                                  QStringLiteral("login_existing_account")});
    // The text given here is the dialog's result, which showAccountRequiredSheet compares with its
    // route names; the two must stay the same.
    QObject::connect(button, &StyledButton::clicked, button,
                     [button] { closeDialogOf(button, QVariant(QStringLiteral("login"))); });
    return button;
}

// The page closes when the navigator lets it: only while it is still the top screen.
void closePage(QPointer<QWidget> page) {
    Navigator* nav = navigator();
    if (!page || !nav || !nav->canPop() || !isMounted(page))
        return;
    const std::vector<QWidget*> screens = nav->screens();
    // The context may be the screen itself or a widget inside it. Since pop takes whatever screen
    // is on top, going on without this test could close a screen opened in the meantime.
    if (screens.empty() || !(screens.back() == page.data() || screens.back()->isAncestorOf(page)))
        return;
    nav->pop();
}

} // namespace

MessageDialog* buildAccountRequiredDialog() {
    MessageDialogFields fields;
    fields.fullWidthDismiss = true;
    fields.showClose = true;
    fields.footer = buildLoginFooter();
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("account_required_title"));
        texts.message = translate(QStringLiteral("account_required_msg"));
        // The registration wording sits on the dismiss button because that is the dialog's main
        // button here.
        texts.dismissLabel = translateFirst({QStringLiteral("account_required_register"),
                                             QStringLiteral("no_account_signup_button")});
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("accountRequiredDialog"));
    return dialog;
}

QCoro::Task<> showAccountRequiredSheet(QWidget* context, bool replace) {
    QPointer<QWidget> page(context);
    QElapsedTimer shown;
    // Started before the dialog is shown, so the time the user spends in it counts towards the
    // closing delay.
    shown.start();

    DialogOptions options;
    options.blurBackdrop = true;
    const DialogResult result = co_await showDialog(buildAccountRequiredDialog(), options);
    if (!page)
        co_return;

    NavigateOptions navigate;
    navigate.replace = replace;
    if (isConfirmed(result)) {
        navigateTo(QStringLiteral("code"), page, navigate);
        co_return;
    }
    // A text other than the two known routes is ignored: it neither navigates nor closes the page.
    if (result && result->typeId() == QMetaType::QString) {
        const QString route = result->toString();
        if (route == QLatin1String("login") || route == QLatin1String("code"))
            navigateTo(route, page, navigate);
        co_return;
    }
    if (!result && replace) {
        // Declined after 100 ms, the page waits another 250 ms; declined after 2 s, the difference
        // is negative and is raised to 0. Even then the closing runs from the event loop, and not
        // at all if the page is destroyed first.
        const auto left = std::max<std::chrono::milliseconds>(
            0ms, kReplaceCloseDelay - std::chrono::milliseconds(shown.elapsed()));
        QTimer::singleShot(left, page, [page] { closePage(page); });
    }
}

} // namespace tesk
