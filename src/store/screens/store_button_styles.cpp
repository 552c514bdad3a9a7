/*
 * Derives the store's button styles, brand colour and checkout icon from the given brand, keeping
 * no state. The upgrade and pay buttons share brandFilledStyle, so a change there reaches both,
 * while the coupon button is built on its own.
 */
#include "store/screens/store_button_styles.h"

#include "ui/icons.h"

namespace tesk {
namespace {

// The second brand's buttons have corners of 8 and black text, the product's are pills with
// white text.
ButtonStyle brandFilledStyle(const BrandTheme& brand, MinimumButtonSize minimumSize) {
    const QColor colour = storeBrandColour(brand);
    const bool second = brand.isSecondBrand();
    return buildButtonStyle(brand, colour, second ? QColor(Qt::black) : QColor(Qt::white),
                            {colour, 1.7}, minimumSize,
                            second ? ButtonShape::rounded(8) : ButtonShape::stadium());
}

} // namespace

QColor storeBrandColour(const BrandTheme& brand) {
    // The values are 0xAARRGGBB, so the leading FF makes both colours opaque.
    return QColor::fromRgba(brand.isSecondBrand() ? 0xFFF8B500 : 0xFF0EBA6C);
}

ButtonStyle upgradeButtonStyle(const BrandTheme& brand) {
    return brandFilledStyle(brand, {false, 0, 50});
}

ButtonStyle payButtonStyle(const BrandTheme& brand) {
    ButtonStyle style = brandFilledStyle(brand, {false, 250, 50});
    style.fontPixelSize = 20;
    style.boldLabel = true;
    return style;
}

ButtonStyle couponApplyButtonStyle(const BrandTheme& brand) {
    const QColor colour = storeBrandColour(brand);
    // This bypasses brandFilledStyle because the text stays white for both brands and only the
    // right side is rounded, to close off the field it sits against.
    return buildButtonStyle(brand, colour, Qt::white, {colour, 1.7}, {false, 60, 35},
                            ButtonShape::roundedRight(10), QMargins());
}

QIcon checkoutIcon(const BrandTheme& brand) {
    return brand.isSecondBrand()
               ? materialIcon(icons::kShoppingCartCheckout, 16, Qt::black)
               : materialIcon(icons::kShoppingCart, 16, brand.palette().textOnAccent);
}

} // namespace tesk
