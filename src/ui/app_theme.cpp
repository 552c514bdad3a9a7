/*
 * Turns a brand theme into the values the widgets draw with and keeps the last result. The theme
 * is built on first use and again when the brand flag differs from the cached one. Its font and
 * palette reach the application through applyAppTheme(), so after a brand change that call has to
 * be made again.
 */
#include "ui/app_theme.h"

#include <QApplication>

namespace tesk {
namespace {

struct CachedTheme {
    bool secondBrand = false;
    bool built = false;
    AppTheme theme;
};

} // namespace

QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

void installBrandFontSubstitution() {
    // The initialiser runs once per process, so brandFont() can come through here each time
    // without adding the substitution twice.
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("Century Gothic"), QStringLiteral("URW Gothic"));
        return true;
    }();
    (void)done;
}

QFont brandFont(int pixelSize) {
    installBrandFontSubstitution();
    QFont font;
    font.setFamilies({QStringLiteral("Century Gothic"), QStringLiteral("URW Gothic"),
                      QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

AppTheme buildAppTheme(const BrandTheme& brand) {
    const BrandPalette& colours = brand.palette();
    const bool second = brand.isSecondBrand();
    AppTheme theme;
    theme.font = brandFont(14);
    theme.primary = colours.accent;
    // darker(160) divides the HSV value by 1.6, so 240 becomes 150; rgb() drops the alpha, which
    // makes the shade opaque.
    theme.primaryDark = QColor(colours.accent.darker(160).rgb());
    // One fifth accent over four fifths white: a channel of 0 gives 204, 100 gives 224 and 255
    // gives 255, so none can overflow.
    theme.primaryLight = QColor(204 + colours.accent.red() / 5, 204 + colours.accent.green() / 5,
                                204 + colours.accent.blue() / 5);
    theme.onPrimary = colours.textOnAccent;
    theme.text = colours.textOnBackground;
    theme.filledButton = filledButtonStyle(brand);
    theme.textButton = textButtonStyle(brand);
    theme.cardColour = colours.card;
    theme.listTileText = second ? Qt::black : Qt::white;
    theme.tabIndicator = colours.accent;
    theme.tabLabel = second ? Qt::black : Qt::white;
    theme.switchThumb = colours.accent;
    theme.expansionOpen = second ? QColor(Qt::black) : QColor::fromRgba(0xFF0EBA6C);
    theme.expansionClosed = second ? Qt::black : Qt::white;
    theme.ink = colours.pressedInk;

    // Setting a role without naming a group sets it for active, inactive and disabled controls
    // alike.
    QPalette palette;
    palette.setColor(QPalette::Window, brand.backgroundColour());
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::Text, theme.text);
    palette.setColor(QPalette::ButtonText, theme.text);
    palette.setColor(QPalette::Base, second ? QColor(Qt::white) : colours.panel);
    // Scroll bars and plain controls take the button colour: a quiet one, the accent is for
    // the styled buttons.
    palette.setColor(QPalette::Button,
                     second ? QColor::fromRgba(0xFFD6D5D0) : QColor::fromRgba(0xFF2E3F55));
    palette.setColor(QPalette::Highlight, colours.accent);
    palette.setColor(QPalette::HighlightedText, colours.textOnAccent);
    palette.setColor(QPalette::Link, colours.accent);
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(0xFF9E9E9E));
    theme.palette = palette;

    return theme;
}

// The reference is to the static cache: the first call after a brand change overwrites what it
// refers to, so copy a value that must outlast that.
const AppTheme& currentAppTheme() {
    static CachedTheme cache;
    const BrandTheme& brand = currentBrandTheme();
    if (!cache.built || cache.secondBrand != brand.isSecondBrand()) {
        cache.theme = buildAppTheme(brand);
        cache.secondBrand = brand.isSecondBrand();
        cache.built = true;
    }
    return cache.theme;
}

void applyAppTheme(QApplication& app, const AppTheme& theme) {
    app.setFont(theme.font);
    app.setPalette(theme.palette);
}

} // namespace tesk
