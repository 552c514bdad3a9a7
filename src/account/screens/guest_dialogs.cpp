/*
 * Builds the dialogs around guest mode: the trial offer, the status of a guest, and the failure,
 * switched-off and success messages. Each builder fills a MessageDialogFields, moves it into a new
 * dialog, names that dialog and returns it without showing it. Buttons made by answerButton close
 * their dialog with a fixed answer, and the guest flow compares these strings literally, so a
 * changed answer here needs the same change there. Texts are set through translation helpers or
 * callbacks, not stored in the fields directly.
 */
#include "account/screens/guest_dialogs.h"

#include "core/localisation.h"
#include "core/remote_switches.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/retranslation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace tesk {
namespace {

// A button that closes its dialog with `answer`.
StyledButton* answerButton(const QString& key, const ButtonStyle& style, const QVariant& answer,
                           const char* name) {
    // The button starts with an empty label because showTranslation supplies the text from `key`.
    auto* button = new StyledButton(QString(), style);
    button->setObjectName(QLatin1String(name));
    showTranslation(button, key);
    // The button is also the context object, so the connection ends with it; `answer` is copied
    // into the handler and needs no owner outside.
    QObject::connect(button, &StyledButton::clicked, button,
                     [button, answer] { closeDialogOf(button, answer); });
    return button;
}

// Makes a new button on each call, since a widget can sit in only one dialog. It works on its own
// copy of the primary style, so the larger bold label does not reach other primary buttons.
StyledButton* loginFooter() {
    ButtonStyle style = primaryButtonStyle(currentBrandTheme());
    style.fontPixelSize = 20;
    style.boldLabel = true;
    return answerButton(QStringLiteral("login_existing_account"), style,
                        QVariant(QStringLiteral("login")), "guestLogin");
}

// The card is white in both brands, so its texts are black like the dialog's own lines.
QLabel* cardText(const QString& key, const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: black; font-size: 14px;"));
    showTranslation(label, key);
    return label;
}

// Wrapping lets a long translation grow downwards instead of widening the dialog.
QLabel* textLine(const QString& key, const char* name) {
    QLabel* label = cardText(key, name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QWidget* orDivider() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    auto line = [] {
        auto* frame = new QFrame;
        frame->setFrameShape(QFrame::HLine);
        frame->setStyleSheet(QStringLiteral("color: #BDBDBD;"));
        return frame;
    };
    // Both lines have stretch 1 and the label has none, so the lines share the spare width equally
    // and the label stays in the middle.
    layout->addWidget(line(), 1);
    layout->addWidget(cardText(QStringLiteral("connect_or_label"), "guestOr"));
    layout->addWidget(line(), 1);
    return row;
}

QWidget* registerRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Equal stretches before and after keep the text and its button together in the centre.
    layout->addStretch(1);
    layout->addWidget(cardText(QStringLiteral("have_no_account"), "guestNoAccount"));
    layout->addWidget(answerButton(QStringLiteral("login_register"),
                                   textButtonStyle(currentBrandTheme()),
                                   QVariant(QStringLiteral("code")), "guestRegister"));
    layout->addStretch(1);
    return row;
}

// The remote text of `key` when it is a non-empty text, else its translation.
QString remoteOrTranslated(const char* key) {
    // A missing value becomes an empty string first, so missing and empty remote texts take the
    // same path to the translation.
    const QString remote = remoteConfigValue(key).value_or(QString());
    return remote.isEmpty() ? translate(QLatin1String(key)) : remote;
}

// Hands back the same dialog, so that a builder can name and return it in one expression.
MessageDialog* named(MessageDialog* dialog, const char* name) {
    dialog->setObjectName(QLatin1String(name));
    return dialog;
}

} // namespace

// Has no title or message of its own: the content widgets carry the texts and are listed from top
// to bottom. Its three answers are "guest", "login" and, from the register row, "code".
MessageDialog* buildGuestTrialDialog() {
    MessageDialogFields fields;
    const BrandTheme& brand = currentBrandTheme();
    fields.content = QList<QWidget*>{
        answerButton(QStringLiteral("guest_trial"), primaryButtonStyle(brand),
                     QVariant(QStringLiteral("guest")), "guestTrial"),
        textLine(QStringLiteral("guest_trial_desc"), "guestTrialDesc"),
        orDivider(),
        answerButton(QStringLiteral("login_existing_account"), filledButtonStyle(brand),
                     QVariant(QStringLiteral("login")), "guestLogin"),
        textLine(QStringLiteral("login_existing_account_desc"), "guestLoginDesc"),
        registerRow(),
    };
    return named(new MessageDialog(std::move(fields)), "guestTrialDialog");
}

MessageDialog* buildGuestStatusDialog() {
    MessageDialogFields fields;
    fields.fullWidthDismiss = true;
    // Closing gives no answer, which leaves the user a way out besides the sign-up button and the
    // login footer.
    fields.showClose = true;
    fields.footer = loginFooter();
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("guest_status_title"));
        texts.message = translate(QStringLiteral("guest_status_msg"));
        texts.dismissLabel = translate(QStringLiteral("no_account_signup_button"));
    });
    return named(new MessageDialog(std::move(fields)), "guestStatusDialog");
}

MessageDialog* buildGuestFailureDialog(const QString& message) {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    fields.fullWidthDismiss = true;
    fields.showClose = true;
    fields.footer = loginFooter();
    // `message` is captured by value, so the callback does not depend on the caller's string. Only
    // the title and the button label are looked up by key.
    setTranslatedTexts(fields, [message](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("guest_mode_failed_title"));
        texts.message = message;
        texts.dismissLabel = translate(QStringLiteral("no_account_signup_button"));
    });
    return named(new MessageDialog(std::move(fields)), "guestFailureDialog");
}

// Without a login footer this dialog offers no route to an account; startGuestMode ignores its
// answer.
MessageDialog* buildGuestOffDialog() {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("guest_mode_off_title"));
        // The lookup sits inside the callback, so each run of it reads the remote text afresh.
        texts.message = remoteOrTranslated("guest_mode_off_msg");
    });
    return named(new MessageDialog(std::move(fields)), "guestOffDialog");
}

// Shown after a guest start that was not made in order to connect; the other kind goes straight on
// to the connection.
MessageDialog* buildGuestSuccessDialog() {
    MessageDialogFields fields;
    fields.picture = buildSuccessIcon();
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("guest_mode_success_title"));
        texts.message = remoteOrTranslated("guest_mode_success_msg");
    });
    return named(new MessageDialog(std::move(fields)), "guestSuccessDialog");
}

} // namespace tesk
