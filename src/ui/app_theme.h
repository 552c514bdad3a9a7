#pragma once

#include "ui/brand_theme.h"
#include "ui/button_style.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace tesk {

// The app's theme, built from a brand theme: the font, the colours of the text and of the
// component kinds the screens use.
struct AppTheme {
    QFont font;
    QPalette palette;
    QColor primary; // the accent
    // The accent's deep and pale shades (the text and the fill of an accented box).
    QColor primaryDark;
    QColor primaryLight;
    QColor onPrimary; // text on the accent
    QColor text;      // body and display text
    ButtonStyle filledButton;
    ButtonStyle textButton;
    QColor cardColour;
    int cardRadius = 8;
    QColor dialogBackground = Qt::white;
    int dialogRadius = 4;
    QColor listTileText;
    int listTileTitleSize = 16;
    int listTileRadius = 8;
    QColor tabIndicator; // 4-wide bottom border, as wide as the tab
    QColor tabLabel;
    int tabLabelSize = 16;
    QColor switchThumb;
    QColor switchTrackOutline = QColor::fromRgba(0xFF9E9E9E);
    QColor expansionBackground = QColor::fromRgba(0x1AFFFFFF);
    QColor expansionOpen;   // icon and text of an open tile
    QColor expansionClosed; // icon and text of a closed tile
    QColor ink;             // the general ink
};

// The colour as a style sheet value (alpha 0 to 255).
QString cssColour(const QColor& colour);

// "Century Gothic" first, then "URW Gothic" (metric-compatible), then the system sans-serif.
QFont brandFont(int pixelSize = 14);
// Registers the font substitution once.
void installBrandFontSubstitution();

AppTheme buildAppTheme(const BrandTheme& brand);
// The theme of the current brand, rebuilt when the brand changes.
const AppTheme& currentAppTheme();

// Makes `theme` the application's theme (font and palette).
void applyAppTheme(QApplication& app, const AppTheme& theme);

} // namespace tesk
