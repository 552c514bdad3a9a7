/*
 * Supplies the colours, shapes and pictures of the two brands and keeps the theme in use. One slot
 * in the service registry holds it: the first read fills the slot from the app identity word, and
 * later reads return the same object. A changed word has no effect on a filled slot until
 * refreshBrandTheme runs.
 */
#include "ui/brand_theme.h"

#include "core/app_globals.h"
#include "core/service_registry.h"
#include "ui/dialogs/shared_dialogs.h"

namespace tesk {
namespace {

// The brand the views are drawn in; chosen on first use.
struct BrandThemeSlot {
    std::shared_ptr<const BrandTheme> theme;
};

// Returned by reference so that callers can fill or replace the slot; a null pointer means that no
// theme has been chosen yet.
std::shared_ptr<const BrandTheme>& currentSlot() {
    return registry().instance<BrandThemeSlot>().theme;
}

} // namespace

std::optional<QString> VelBrandTheme::backgroundPicture() const {
    return QStringLiteral("assets/images/themes/velmora/background.jpg");
}

QColor VelBrandTheme::backgroundColour() const {
    // Under the picture, and in its place when it cannot be drawn: the night blue of the panels.
    return QColor::fromRgba(0xFF0B1A2C);
}

QWidget* VelBrandTheme::buildFailurePicture(QWidget* parent) const {
    return buildProductFailurePicture(parent);
}

const BrandPalette& VelBrandTheme::palette() const {
    // Values go by position, in the field order of BrandPalette. The ink's alpha 0x33 is 51 of
    // 255, a 20% white.
    static const BrandPalette palette{QColor::fromRgba(0xFF0EBA6C), QColor::fromRgba(0xFFFFFFFF),
                                      QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFF76525),
                                      QColor::fromRgba(0xFF444F63), QColor::fromRgba(0xFF122439),
                                      QColor::fromRgba(0x33FFFFFF), ButtonShape::stadium()};
    return palette;
}

QColor TeskBrandTheme::backgroundColour() const {
    // A warm off-white beside the panels' 0xFFE6E5E0, so cards (white) still stand out.
    return QColor::fromRgba(0xFFF4F3EF);
}

QWidget* TeskBrandTheme::buildFailurePicture(QWidget* parent) const {
    return buildSecondBrandFailurePicture(parent);
}

const BrandPalette& TeskBrandTheme::palette() const {
    static const BrandPalette palette{QColor::fromRgba(0xFFF8B500), QColor::fromRgba(0xFF000000),
                                      QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFFEB363A),
                                      QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFE6E5E0),
                                      QColor::fromRgba(0x12000000), ButtonShape::rounded(8)};
    return palette;
}

std::shared_ptr<const BrandTheme> brandThemeForWord(const QString& appWord) {
    if (appWord == QLatin1String("tesk"))
        return std::make_shared<TeskBrandTheme>();
    return std::make_shared<VelBrandTheme>();
}

std::shared_ptr<const BrandTheme> selectBrandTheme() {
    return brandThemeForWord(appGlobals().appWord());
}

std::shared_ptr<const BrandTheme> currentBrandThemePtr() {
    auto& slot = currentSlot();
    if (!slot)
        slot = selectBrandTheme();
    return slot;
}

// The reference is good only while the slot holds this theme. Code that must outlast a refresh
// should hold currentBrandThemePtr() instead.
const BrandTheme& currentBrandTheme() {
    return *currentBrandThemePtr();
}

void refreshBrandTheme() {
    // The slot is replaced before the signal, so a slot connected directly already reads the new
    // theme. The signal goes out even when the same brand is selected again.
    currentSlot() = selectBrandTheme();
    emit brandThemeNotifier().changed();
}

BrandThemeNotifier& brandThemeNotifier() {
    return registry().instance<BrandThemeNotifier>();
}

} // namespace tesk
