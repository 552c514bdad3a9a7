#include "ui/dialogs/confirm_dialog.h"

#include "ui/retranslation.h"

#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/arrow_scroll_view.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/painters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tesk {
namespace {

ButtonStyle dialogTextButton(const QColor& colour) {
    ButtonStyle style = currentAppTheme().textButton;
    style.foreground = colour;
    style.focusedForeground = colour;
    style.fontPixelSize = 20;
    style.boldLabel = true;
    style.minimumHeight = 40;
    return style;
}

} // namespace

ConfirmDialog::ConfirmDialog(ConfirmDialogFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("confirmDialog"));
    const AppTheme& theme = currentAppTheme();

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title_ = new QLabel(fields_.title, column);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter);
    QFont font = title_->font();
    font.setPixelSize(26);
    font.setBold(true);
    title_->setFont(font);
    const QColor primary = theme.primary;
    title_->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                              .arg(primary.red())
                              .arg(primary.green())
                              .arg(primary.blue())
                              .arg(primary.alpha()));
    layout->addWidget(title_);

    if (!fields_.content.isEmpty()) {
        layout->addSpacing(20);
        for (QWidget* view : fields_.content) {
            if (view)
                layout->addWidget(view);
        }
    }
    layout->addSpacing(20);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(15);
    confirm_ = new StyledButton(
        literalButtonText(fields_.confirmLabel.value_or(translate(QStringLiteral("confirm")))),
        dialogTextButton(fields_.confirmLabelColour.value_or(theme.primary)), column);
    confirm_->setObjectName(QStringLiteral("dialogConfirm"));
    connect(confirm_, &StyledButton::clicked, this, [this] {
        if (!fields_.confirmPredicate || fields_.confirmPredicate())
            closeDialogOf(this, true);
    });
    buttons->addWidget(confirm_);
    if (fields_.showCancel) {
        buttons->addStretch();
        cancel_ = new StyledButton(
            literalButtonText(fields_.cancelLabel.value_or(translate(QStringLiteral("cancel")))),
            dialogTextButton(Qt::black), column);
        cancel_->setObjectName(QStringLiteral("dialogCancel"));
        connect(cancel_, &StyledButton::clicked, this,
                [this] { closeDialogOf(this, std::nullopt); });
        buttons->addWidget(cancel_);
    } else {
        buttons->addStretch();
    }
    layout->addLayout(buttons);

    scroll_ = new ArrowScrollView(QMargins(20, 20, 20, 20), column, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
}

int ConfirmDialog::heightForWidth(int width) const {
    return scroll_->heightForWidth(width);
}

QSize ConfirmDialog::sizeHint() const {
    return scroll_->sizeHint();
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    paintRoundedCard(this, Qt::white);
}

void ConfirmDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!isLanguageChange(event))
        return;
    if (fields_.retranslateTexts)
        fields_.retranslateTexts(fields_);
    title_->setText(fields_.title);
    if (confirm_)
        confirm_->setText(fields_.confirmLabel.value_or(translate(QStringLiteral("confirm"))));
    if (cancel_)
        cancel_->setText(fields_.cancelLabel.value_or(translate(QStringLiteral("cancel"))));
    updateGeometry();
}

} // namespace tesk
