/*
 * Builds a card of a title, the caller's views and one or two text buttons inside a scroll view,
 * and sends the answer through closeDialogOf. The fields stay with the dialog after construction,
 * because a language change reads the texts from them again. Questions about size go to the scroll
 * view, whose column holds everything visible but the white card behind it.
 */
#include "ui/dialogs/confirm_dialog.h"

#include "ui/retranslation.h"

#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/arrow_scroll_view.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/flow_layout.h"
#include "ui/painters.h"
#include "ui/wrapping_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kButtonSpacing = 15;

// Starts from a copy of the theme's text button, so what is not set here follows the theme. The
// focused colour equals the normal one, so focus does not recolour the label.
ButtonStyle dialogTextButton(const QColor& colour) {
    ButtonStyle style = currentAppTheme().textButton;
    style.foreground = colour;
    style.focusedForeground = colour;
    style.fontPixelSize = 20;
    style.boldLabel = true;
    style.minimumHeight = 40;
    return style;
}

// The translation is looked up at the call, so a dialog without a label of its own gets the new
// language when changeEvent asks again.
QString confirmLabelOf(const ConfirmDialogFields& fields) {
    return literalButtonText(fields.confirmLabel.value_or(translate(QStringLiteral("confirm"))));
}

QString cancelLabelOf(const ConfirmDialogFields& fields) {
    return literalButtonText(fields.cancelLabel.value_or(translate(QStringLiteral("cancel"))));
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

    // A long word of a title breaks inside itself rather than widen the card.
    title_ = new WrappingLabel(fields_.title, column);
    title_->setObjectName(QStringLiteral("dialogTitle"));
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

    // Without views the title and the buttons stand 20 pixels apart; with them there are 20 above
    // and 20 below the views.
    if (!fields_.content.isEmpty()) {
        layout->addSpacing(20);
        // Null entries are skipped. Adding a view to the layout makes the column its parent, so
        // the views are destroyed with it.
        for (QWidget* view : fields_.content) {
            if (view)
                layout->addWidget(view);
        }
    }
    layout->addSpacing(20);

    // A wrapping row: two long labels stand one above the other rather than widen the card.
    auto* buttons = new FlowLayout(kButtonSpacing, kButtonSpacing, FlowSpread::Between);
    confirm_ = new StyledButton(
        confirmLabelOf(fields_),
        dialogTextButton(fields_.confirmLabelColour.value_or(theme.primary)), column);
    confirm_->setObjectName(QStringLiteral("dialogConfirm"));
    // A predicate that answers false leaves the dialog open, so it can check the caller's input
    // first.
    connect(confirm_, &StyledButton::clicked, this, [this] {
        if (!fields_.confirmPredicate || fields_.confirmPredicate())
            closeDialogOf(this, true);
    });
    buttons->addWidget(confirm_);
    if (fields_.showCancel) {
        cancel_ = new StyledButton(cancelLabelOf(fields_), dialogTextButton(Qt::black), column);
        cancel_->setObjectName(QStringLiteral("dialogCancel"));
        // The same empty answer as a dismissal by Escape or by a press on the backdrop, so callers
        // cannot tell these apart.
        connect(cancel_, &StyledButton::clicked, this,
                [this] { closeDialogOf(this, std::nullopt); });
        buttons->addWidget(cancel_);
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

// The order matters: retranslateTexts rewrites the fields, and the labels are then read from them.
// Without it a given title or label stays as it was, while an absent label is translated anew.
void ConfirmDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!isLanguageChange(event))
        return;
    if (fields_.retranslateTexts)
        fields_.retranslateTexts(fields_);
    title_->setText(fields_.title);
    if (confirm_)
        confirm_->setText(confirmLabelOf(fields_));
    if (cancel_)
        cancel_->setText(cancelLabelOf(fields_));
    // The new texts may need another size, so the layout has to ask for the size hint again.
    updateGeometry();
}

} // namespace tesk
