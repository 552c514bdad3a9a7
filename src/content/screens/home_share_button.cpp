/*
 * A card-styled button that opens the "share" route and lays out its own icon and label in place
 * of the base button's text. Every brand or focus change runs applyBrand, which sets the card
 * style, the icon and the colours together.
 */
#include "content/screens/home_share_button.h"

#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tesk {
namespace {

constexpr char32_t kProductShareIcon = icons::kShare;
constexpr char32_t kSecondBrandShareIcon = icons::kShareArrow;

} // namespace

HomeShareButton::HomeShareButton(QWidget* parent)
    : StyledButton(QString(), cardButtonStyle(currentBrandTheme()), parent) {
    setObjectName(QStringLiteral("homeShareButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    // Icon and colour are provisional; applyBrand sets both before the constructor ends.
    icon_ = new MaterialIconView(kProductShareIcon, 20, Qt::white);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("homeShareLabel"));
    // Translations come with the remote texts too.
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // Presses over the label pass through to the button.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    showTranslation(label_, QStringLiteral("share_home"));
    row->addWidget(label_, 1);
    connect(this, &StyledButton::clicked, this,
            [this] { navigateTo(QStringLiteral("share"), this); });
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this,
            &HomeShareButton::applyBrand);
    // Comes last because it uses the icon and the label created above.
    applyBrand();
}

void HomeShareButton::applyBrand() {
    const BrandTheme& brand = currentBrandTheme();
    setButtonStyle(cardButtonStyle(brand));
    const bool second = brand.isSecondBrand();
    // Black serves the second brand at all times and the other look only while focused; otherwise
    // the text is white. Icon and label share the colour.
    const QColor text = (second || hasFocus()) ? QColor(Qt::black) : QColor(Qt::white);
    icon_->setCodePoint(second ? kSecondBrandShareIcon : kProductShareIcon);
    icon_->setColour(text);
    label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(text.name()));
}

void HomeShareButton::focusInEvent(QFocusEvent* event) {
    StyledButton::focusInEvent(event);
    // Qt has already moved the focus when this event arrives, so hasFocus() gives the new state.
    applyBrand();
}

void HomeShareButton::focusOutEvent(QFocusEvent* event) {
    StyledButton::focusOutEvent(event);
    applyBrand();
}

} // namespace tesk
