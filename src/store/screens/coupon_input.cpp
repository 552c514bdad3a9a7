/*
 * Lays out the coupon entry as two stacked faces, a link and a code box, and reports presses as
 * signals without changing its own state. The owner answers a signal by calling setState(), which
 * picks the face and switches the box between editing and applied. Texts are filled in by
 * retranslate(), at construction and at each language change.
 */
#include "store/screens/coupon_input.h"

#include "core/localisation.h"
#include "store/screens/store_button_styles.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/icon_button.h"
#include "ui/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedLayout>

namespace tesk {
namespace {

const QColor kBoxGround = QColor::fromRgba(0xFFEEEEEE);
constexpr int kBoxWidth = 170;
constexpr int kBoxHeight = 35;

ButtonStyle toggleStyle() {
    // Starts from the brand's text button and removes what would make it look or measure like one:
    // both borders and the minimum sizes go, so the link is only as large as its content and
    // slight padding.
    ButtonStyle style = textButtonStyle(currentBrandTheme());
    style.foreground = Qt::black;
    style.focusedForeground = Qt::black;
    style.background = Qt::transparent;
    style.border = {};
    style.disabledBorder = {};
    style.minimumWidth = 0;
    style.minimumHeight = 0;
    style.padding = QMargins(0, 2, 0, 2);
    style.fontPixelSize = 12;
    return style;
}

} // namespace

CouponInput::CouponInput(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("couponInput"));
    // The order of adding sets the index that setState() uses: the link row is 0, the box row 1.
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);

    auto* toggleRow = new QWidget(this);
    auto* toggleLayout = new QHBoxLayout(toggleRow);
    toggleLayout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new StyledButton(QString(), toggleStyle(), toggleRow);
    toggle->setObjectName(QStringLiteral("couponToggle"));
    toggle->setIcon(materialIcon(icons::kLocalOffer, 12, Qt::black));
    toggle->setFocusPolicy(Qt::StrongFocus);
    connect(toggle, &StyledButton::clicked, this, &CouponInput::toggleRequested);
    toggleLayout->addWidget(toggle);
    // The stretch takes the spare width, keeping the link at the left at its natural size.
    toggleLayout->addStretch(1);
    toggle_ = toggle;
    faces_->addWidget(toggleRow);

    auto* boxRow = new QWidget(this);
    auto* boxLayout = new QHBoxLayout(boxRow);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    box_ = new QWidget(boxRow);
    box_->setObjectName(QStringLiteral("couponBox"));
    box_->setFixedSize(kBoxWidth, kBoxHeight);
    box_->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so the grey ground and the rounding don't pass on to the field
    // and buttons inside.
    box_->setStyleSheet(QStringLiteral("#couponBox { background: %1; border-radius: 8px; }")
                            .arg(kBoxGround.name(QColor::HexRgb)));
    auto* row = new QHBoxLayout(box_);
    // The grey box frames the white field.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("couponField"));
    field_->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: none; padding: 0 8px; font-size: 12px;"
        " font-weight: bold; color: black; border-top-left-radius: 8px;"
        " border-bottom-left-radius: 8px; }"));
    // font() gives a copy, so the spacing takes effect only once the font is set back on the
    // field.
    QFont spaced = field_->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    field_->setFont(spaced);
    // The box is 35 high with a margin of 1 above and below, which leaves 33 for the field; the
    // apply button is sized alike.
    field_->setFixedHeight(kBoxHeight - 2);
    connect(field_, &QLineEdit::returnPressed, this, &CouponInput::applyRequested);
    row->addWidget(field_, 1);
    apply_ = new StyledButton(QString(), couponApplyButtonStyle(currentBrandTheme()), box_);
    apply_->setObjectName(QStringLiteral("couponApply"));
    apply_->setFixedHeight(kBoxHeight - 2);
    connect(apply_, &StyledButton::clicked, this, &CouponInput::applyRequested);
    row->addWidget(apply_);
    clear_ = new IconButton(icons::kCancel, 18, Qt::black, box_);
    clear_->setObjectName(QStringLiteral("couponClear"));
    clear_->setPaddingAround(4);
    connect(clear_, &IconButton::clicked, this, &CouponInput::clearRequested);
    row->addWidget(clear_);
    boxLayout->addWidget(box_);
    boxLayout->addStretch(1);
    faces_->addWidget(boxRow);

    // The buttons were created without text, so this must run once here. The setState() after it
    // brings up the link and hides the clear button, which shares the row with apply.
    retranslate();
    setState(false, false);
}

// Apply and clear are never shown together: (true, false) gives an editable field with apply,
// (true, true) a read-only one with clear. The typed text is left alone, even when the box is
// collapsed.
void CouponInput::setState(bool shown, bool applied) {
    shown_ = shown;
    applied_ = applied;
    faces_->setCurrentIndex(shown ? 1 : 0);
    field_->setReadOnly(applied);
    apply_->setVisible(!applied);
    clear_->setVisible(applied);
}

QString CouponInput::code() const {
    // The text is returned as typed, with no trimming or change of case.
    return field_->text();
}

void CouponInput::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CouponInput::retranslate() {
    // The cast holds because the constructor stores a StyledButton in `toggle_`; keep the two in
    // step if the link's type changes.
    static_cast<StyledButton*>(toggle_)->setText(
        literalButtonText(translate(QStringLiteral("apply_coupon"))));
    field_->setPlaceholderText(translate(QStringLiteral("enter_coupon")));
    apply_->setText(literalButtonText(translate(QStringLiteral("apply_button"))));
}

} // namespace tesk
