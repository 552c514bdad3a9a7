/*
 * Builds the ready-made dialogs and status pictures that several flows share. Most builders fill a
 * MessageDialogFields, hand their texts over as a function so that they can be fetched again in
 * another language, and name the finished dialog. The dialog builders only create;
 * showProgressDialog() also opens its dialog on the process's host. Pictures made without a parent
 * are adopted by the dialog's layout once it is built.
 */
#include "ui/dialogs/shared_dialogs.h"

#include "core/asset_lookup.h"
#include "core/html_tags.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/html_content_view.h"
#include "ui/icons.h"
#include "ui/painters.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Draws a ring with a cross in the failure colour, with no image file for the ring. The failure
// pictures below use it as their fallback.
class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("errorIcon"));
        setFixedSize(60, 60);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(failureRed(), 3));
        painter.setBrush(Qt::NoBrush);
        // The pen is 3 wide and centred on the outline, so insetting by 1.5 lets the ring reach
        // the edges of the 60 by 60 widget without being clipped.
        painter.drawEllipse(QRectF(1.5, 1.5, 57, 57));
        // 3 of border and 5 of inner space leave 44 for the cross.
        const QPixmap cross =
            materialIconPixmap(icons::kClose, 44, failureRed(), devicePixelRatioF());
        // The offset of 8 is the 3 of border plus the 5 of space, and 8 + 44 + 8 fills the 60. The
        // pixmap is made for the screen's pixel ratio, so it stays sharp on dense displays.
        painter.drawPixmap(QPoint(8, 8), cross);
    }
};

QString translatedOrEmpty(const QString& key) {
    return translate(key, QString());
}

} // namespace

QWidget* buildErrorIcon(QWidget* parent) {
    return new ErrorIcon(parent);
}

// Asks for the asset in the failure colour at 60 by 60, the size of the fallback icon, so the
// layout does not depend on which of the two is shown. The parent is set afterwards because the
// image builder is not given one.
QWidget* buildProductFailurePicture(QWidget* parent) {
    AsyncAssetImageOptions options;
    options.fallback = buildErrorIcon();
    options.colour = failureRed();
    options.width = 60;
    options.height = 60;
    auto* image = buildAsyncAssetImage(
        resolveAliasedAssetPath(QStringLiteral("assets/images/themes/velmora/error.png")), options);
    image->setObjectName(QStringLiteral("failurePicture"));
    if (parent)
        image->setParent(parent);
    return image;
}

// Works like buildProductFailurePicture() with another asset, but sets no colour in the options.
QWidget* buildSecondBrandFailurePicture(QWidget* parent) {
    AsyncAssetImageOptions options;
    options.fallback = buildErrorIcon();
    options.width = 60;
    options.height = 60;
    auto* image = buildAsyncAssetImage(
        resolveAliasedAssetPath(QStringLiteral("assets/images/themes/tesk/error.png")), options);
    image->setObjectName(QStringLiteral("failurePicture"));
    if (parent)
        image->setParent(parent);
    return image;
}

// Returns the fields and not a dialog, so a caller can still add buttons, a footer or a check box
// before building one. The picture already exists and has no parent, so the fields should go into
// one dialog only. The keys are captured by value because the text function outlives this call.
MessageDialogFields noticeDialogFields(const QString& titleKey, const QString& messageKey) {
    const QColor amber = QColor::fromRgba(0xFFFBC02D);
    MessageDialogFields fields;
    fields.picture = new MaterialIconView(icons::kInfo, 60, amber);
    fields.titleColor = amber;
    setTranslatedTexts(fields, [titleKey, messageKey](MessageDialogFields& texts) {
        texts.title = translate(titleKey);
        texts.message = translate(messageKey);
    });
    return fields;
}

QWidget* buildSuccessIcon(QWidget* parent) {
    auto* icon = new MaterialIconView(icons::kCheckCircle, 60, currentAppTheme().primary, parent);
    icon->setObjectName(QStringLiteral("successIcon"));
    return icon;
}

// The spinner as picture makes MessageDialog choose its transparent card. With no dismiss button
// and no close icon, nothing inside the dialog can close it; that is left to the code that opened
// it.
MessageDialog* buildProgressDialog() {
    MessageDialogFields fields;
    fields.picture = new CircularProgressIndicator(4);
    fields.hideDismiss = true;
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("progressDialog"));
    // The mark belongs to the dialog, so the back action is refused even if an opener leaves
    // backDismissible at true.
    setBlocksBackAction(dialog);
    return dialog;
}

// The caller must keep the handle and call close() on it when the work ends, since a click outside
// and the back action are both turned off.
DialogHandle showProgressDialog() {
    DialogOptions options;
    options.barrierDismissible = false;
    options.backDismissible = false;
    return openDialog(buildProgressDialog(), options);
}

// The main button answers true, which stands for starting the repair; the close icon gives no
// answer.
MessageDialog* buildRepairNetworkDialog() {
    MessageDialogFields fields;
    fields.showClose = true;
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        // The keys are tried in order: a language without "repair_network_title" shows the text of
        // "repair_network", which is also the button's label.
        texts.title = translateFirst(
            {QStringLiteral("repair_network_title"), QStringLiteral("repair_network")});
        texts.message = translatedOrEmpty(QStringLiteral("repair_network_desc"));
        texts.dismissLabel = translate(QStringLiteral("repair_network"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("repairNetworkDialog"));
    return dialog;
}

MessageDialog* buildRepairSuccessDialog(bool reconnected) {
    MessageDialogFields fields;
    fields.picture = buildSuccessIcon();
    // Only the description depends on `reconnected`. The flag is captured by value, so a change of
    // language picks the same description again.
    setTranslatedTexts(fields, [reconnected](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("repair_network_success_title"));
        texts.message =
            translatedOrEmpty(reconnected ? QStringLiteral("repair_network_reconnected_desc")
                                          : QStringLiteral("repair_network_succes_desc"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("repairSuccessDialog"));
    return dialog;
}

// The prefix and the outcome form the translation keys: "login" with success reads
// "login_success_title" and "login_success_msg", and without it "login_failed_title" and
// "login_failed_msg". A new prefix therefore needs entries for both outcomes. Success sets no
// title colour, so the title takes the theme's primary one.
MessageDialog* buildResultDialog(const QString& keyPrefix, bool success) {
    MessageDialogFields fields;
    if (success) {
        fields.picture = buildSuccessIcon();
    } else {
        // The brand supplies its own failure picture, so this function does not need to know which
        // brand is running.
        fields.picture = currentBrandTheme().buildFailurePicture();
        fields.titleColor = failureRed();
    }
    const QString prefix =
        keyPrefix + (success ? QStringLiteral("_success") : QStringLiteral("_failed"));
    setTranslatedTexts(fields, [prefix](MessageDialogFields& texts) {
        texts.title = translate(prefix + QStringLiteral("_title"));
        texts.message = translatedOrEmpty(prefix + QStringLiteral("_msg"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("resultDialog"));
    return dialog;
}

// Shows either the given policy text or the translated one, in an HTML view or a plain label
// depending on whether the text holds tags. Cancel is left out and the back action is blocked, but
// a click on the backdrop still depends on the options the opener passes.
ConfirmDialog* buildPrivacyPolicyDialog(std::optional<QString> policyText) {
    const QString policyKey = QStringLiteral("privacy_policy_contents");
    const QString firstText = policyText.value_or(translate(policyKey));
    // The kind of view follows the first text; a language's policy keeps its kind.
    QWidget* body = nullptr;
    if (containsHtmlTags(firstText)) {
        HtmlTextStyle style;
        // Black is set here because this view is built by the caller and gets no line colour from
        // the dialog.
        style.colour = Qt::black;
        body = new HtmlContentView(firstText, {{QStringLiteral("body"), style}});
    } else {
        auto* label = new QLabel(firstText);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: black;"));
        body = label;
    }
    body->setObjectName(QStringLiteral("privacyPolicyText"));
    // A text given by the caller has no translation key to read again, so it stays as it is when
    // the language changes.
    if (!policyText) {
        showTranslated(body, [body, policyKey] {
            const QString text = translate(policyKey);
            // The body is one of two kinds, and the cast finds out which one was built so that the
            // new text goes to the matching setter.
            if (auto* html = qobject_cast<HtmlContentView*>(body))
                html->setHtmlText(text);
            else if (auto* label = qobject_cast<QLabel*>(body))
                label->setText(text);
        });
    }
    ConfirmDialogFields fields;
    setTranslatedTexts(fields, [](ConfirmDialogFields& texts) {
        texts.title = translate(QStringLiteral("privacy_policy_title"));
        texts.confirmLabel = translate(QStringLiteral("privacy_policy_agree"));
    });
    fields.content = {body};
    fields.showCancel = false;
    auto* dialog = new ConfirmDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("privacyPolicyDialog"));
    // Set on the dialog itself, so it holds whatever options the opener chooses.
    setBlocksBackAction(dialog);
    return dialog;
}

} // namespace tesk
