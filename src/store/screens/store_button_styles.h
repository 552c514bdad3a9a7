#pragma once

#include "ui/button_style.h"

#include <QIcon>

namespace tesk {

// The buttons of the store screens, filled with the brand colour (0xFFF8B500 for the second
// brand, 0xFF0EBA6C for the product's) and outlined 1.7 wide in it when focused.

// The button of an order that cannot be upgraded: at least 50 high.
ButtonStyle upgradeButtonStyle(const BrandTheme& brand);
// The pay button of the payment method dialog: at least 250 by 50, bold 20.
ButtonStyle payButtonStyle(const BrandTheme& brand);
// The apply button at the right end of the coupon field: at least 60 by 35, white text, its
// right-hand corners rounded and no space inside.
ButtonStyle couponApplyButtonStyle(const BrandTheme& brand);

// The cart on a checkout button: the checkout cart in black for the second brand, the plain
// cart in the text colour on the accent for the product's.
QIcon checkoutIcon(const BrandTheme& brand);

// The brand colour these buttons and the store's fallback icons use.
QColor storeBrandColour(const BrandTheme& brand);

} // namespace tesk
