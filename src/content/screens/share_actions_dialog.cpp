/*
 * Builds the dialog that offers the ways to share a referral: saving the QR picture, copying the
 * link and copying the code. The dialog takes its ShareActionsFields once, makes a button for each
 * method the fields allow, and sends a click through run(). Saving hands the captured widget to
 * saveQrImage() and leaves the dialog open, while both copies share copy(), which fills the
 * clipboard, closes the dialog and then reports in a snack bar. What a button shows comes from
 * lookOf(), with a painted mark supplied as the fallback for its picture.
 */
#include "content/screens/share_actions_dialog.h"

#include "core/asset_lookup.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/qr_image.h"
#include "ui/retranslation.h"
#include "ui/snack_bar.h"
#include "ui/wrapping_label.h"

#include "core/async.h"
#include "ui/painters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QColor kDialogGrey = QColor::fromRgba(0xFFBDBDBD);
constexpr int kActionWidth = 120;
constexpr int kPictureSize = 80;
constexpr int kFrameSize = 65;
constexpr int kFrameBorder = 5;
constexpr int kMarkSize = 40;

struct ActionLook {
    const char* picture;
    const char* labelKey;
    char32_t mark;
    const char* name;
};

// CopyCode leaves the switch and takes the final return, so there is a result on every path. A new
// action needs a case of its own here, or it would look like CopyCode.
ActionLook lookOf(ShareAction action) {
    switch (action) {
    case ShareAction::SaveQrCode:
        return {"qr_code_save.png", "share_action_code_save", icons::kQrCode, "shareActionSave"};
    case ShareAction::CopyLink:
        return {"referral_link_copy.png", "share_action_link_copy", icons::kLinkRounded,
                "shareActionCopyLink"};
    case ShareAction::CopyCode:
        break;
    }
    return {"referral_code_copy.png", "share_action_code_copy", icons::kCopy,
            "shareActionCopyCode"};
}

// The brand's mark of an action that has no picture: its icon in a frame of the accent.
class ActionMark : public QWidget {
public:
    ActionMark(char32_t mark, QWidget* parent = nullptr) : QWidget(parent), mark_(mark) {
        setObjectName(QStringLiteral("shareActionMark"));
        setFixedSize(kFrameSize, kFrameSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = currentBrandTheme().accent();
        // A pen is centred on the path it draws, so the path moves in by half of the 5-pixel
        // border, 2.5 on each side. The path is then 60 wide in the 65-pixel widget, and the
        // stroke's outer edge meets the widget's edge instead of being cut off.
        const qreal inset = kFrameBorder / 2.0;
        painter.setPen(QPen(accent, kFrameBorder));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12, 12);
        const QPixmap glyph = materialIconPixmap(mark_, kMarkSize, accent, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - kMarkSize) / 2.0, (height() - kMarkSize) / 2.0),
                           glyph);
    }

private:
    char32_t mark_;
};

QWidget* buildActionPicture(const ActionLook& look) {
    // The second brand keeps its pictures in its own folder, every other brand in the product's.
    const QString folder =
        currentBrandTheme().isSecondBrand() ? QStringLiteral("tesk") : QStringLiteral("velmora");
    AsyncAssetImageOptions options;
    options.fallback = new ActionMark(look.mark);
    options.width = kPictureSize;
    options.height = kPictureSize;
    return buildAsyncAssetImage(resolveAliasedAssetPath(QStringLiteral("assets/images/themes/") +
                                                        folder + u'/' +
                                                        QLatin1String(look.picture)),
                                options);
}

} // namespace

ShareActionButton::ShareActionButton(ShareAction action, QWidget* parent)
    : QAbstractButton(parent), action_(action), label_(new WrappingLabel(QString(), this)) {
    const ActionLook look = lookOf(action);
    setObjectName(QLatin1String(look.name));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(kActionWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(15);
    QWidget* picture = buildActionPicture(look);
    // Mouse events pass through the picture, and through the label below, so a press on either
    // reaches the button itself.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    QFont font = label_->font();
    font.setPixelSize(16);
    font.setBold(true);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignHCenter);
    // A label inside a button draws in the button's text role unless told otherwise.
    label_->setForegroundRole(QPalette::WindowText);
    label_->setStyleSheet(QStringLiteral("color: black;"));
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    showTranslation(label_, QLatin1String(look.labelKey));
    // The accessible name is read back from the label, so this comes after the label's own
    // translation.
    showTranslated(this, [this] { setAccessibleName(label_->text()); });
    layout->addWidget(label_);
}

// Paints only the state behind the picture and the label, which are child widgets and so draw over
// it. A button at rest without focus paints nothing; one pressed without focus gets the tint but
// no outline.
void ShareActionButton::paintEvent(QPaintEvent*) {
    if (!hasFocus() && !isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(hasFocus() ? QPen(currentBrandTheme().accent(), 2) : Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0x1F000000));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

ShareActionsDialog::ShareActionsDialog(ShareActionsFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("shareActionsDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 24);
    layout->setSpacing(20);

    auto* title = new WrappingLabel(QString(), this);
    title->setObjectName(QStringLiteral("shareActionsTitle"));
    QFont font = title->font();
    font.setPixelSize(26);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignHCenter);
    // Clear of the close control in the corner.
    title->setContentsMargins(30, 0, 30, 0);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(currentBrandTheme().accent())));
    showTranslation(title, QStringLiteral("share_action_title"));
    layout->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    // The links count when they are not empty, the code when it is present. With both links but no
    // code, for example, two buttons appear and actionButton(CopyCode) returns null.
    const std::pair<ShareAction, bool> offered[] = {
        {ShareAction::SaveQrCode, !fields_.qrLink.isEmpty()},
        {ShareAction::CopyLink, !fields_.link.isEmpty()},
        {ShareAction::CopyCode, fields_.code.has_value()},
    };
    // The stretch before the loop and the one after each button share the spare width evenly: two
    // buttons leave three equal gaps.
    for (const auto& [action, shown] : offered) {
        if (!shown)
            continue;
        auto* button = new ShareActionButton(action, this);
        // Before C++20 a lambda cannot name a structured binding in its capture, so the action is
        // copied under the same name.
        connect(button, &ShareActionButton::clicked, this,
                [this, action = action] { run(action); });
        row->addWidget(button, 0, Qt::AlignTop);
        row->addStretch(1);
        actions_.push_back(button);
    }
    layout->addLayout(row);

    close_ = new IconButton(icons::kCloseOutlined, 30, Qt::black, this);
    close_->setObjectName(QStringLiteral("shareActionsClose"));
    close_->setPaddingAround(6);
    showTranslated(close_, [this] {
        close_->setToolTip(translate(QStringLiteral("close")));
        close_->setAccessibleName(translate(QStringLiteral("close")));
    });
    connect(close_, &IconButton::clicked, this, [this] { closeDialogOf(this); });
}

ShareActionButton* ShareActionsDialog::actionButton(ShareAction action) const {
    for (ShareActionButton* button : actions_) {
        if (button->action() == action)
            return button;
    }
    return nullptr;
}

void ShareActionsDialog::run(ShareAction action) {
    switch (action) {
    case ShareAction::SaveQrCode:
        // The capture is a QPointer, so if the share page replaces its card while this dialog is
        // open, it reads as null here rather than pointing at a deleted widget.
        recordAccountMethod(QStringLiteral("share"), QStringLiteral("qrcode_save"));
        // The dialog stays, so the link or the code can still be copied.
        detach(saveQrImage(this, fields_.capture, QLatin1String(kShareQrFileName),
                           QrSaveOptions{QStringLiteral("qr_code_saved"),
                                         QStringLiteral("qr_code_save_failed"), false}));
        return;
    case ShareAction::CopyLink:
        copy(fields_.link, QStringLiteral("referral_link"), "link_copy");
        return;
    case ShareAction::CopyCode:
        copy(fields_.code.value_or(QString()), QStringLiteral("referral_code"), "code_copy");
        return;
    }
}

// The text may refer to a field of this dialog, so it goes to the clipboard before the dialog is
// closed. The steps after closeDialogOf() read no member: whatKey belongs to the caller, and the
// snack bar is shown on navigatorContext() instead of this closing widget. The message's "text"
// placeholder takes the translation of whatKey.
void ShareActionsDialog::copy(const QString& text, const QString& whatKey, const char* method) {
    recordAccountMethod(QStringLiteral("share"), QLatin1String(method));
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    closeDialogOf(this);
    showSnackBar(navigatorContext(), translate(QStringLiteral("clipboard_copied"), std::nullopt,
                                               {{QStringLiteral("text"), translate(whatKey)}}));
}

void ShareActionsDialog::paintEvent(QPaintEvent*) {
    paintRoundedCard(this, kDialogGrey);
}

void ShareActionsDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The close control is in no layout, so each resize places it by hand. Its size is settled
    // first because the position depends on it: a control 42 wide in a dialog 400 wide goes to x =
    // 400 - 42 - 4 = 354. Raising it keeps it above the title.
    close_->adjustSize();
    close_->move(width() - close_->width() - 4, 4);
    close_->raise();
}

} // namespace tesk
