#pragma once

#include "ui/brand_theme.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <optional>
#include <variant>

class QPainter;

namespace tesk {

// A background picture drawn with its own fit, alignment and repetition.
struct BackgroundPicture {
    QString assetPath;
    bool cover = true; // scaled to cover the rectangle (else drawn at its own size)
    Qt::Alignment alignment = Qt::AlignCenter;
    bool repeat = false;
};

// Nothing, a colour, or a picture.
using Background = std::variant<std::monostate, QColor, BackgroundPicture>;

// The explicit background when given, else the theme's page picture, else its page colour.
Background buildBackgroundDecoration(const BrandTheme& brand,
                                     const std::optional<Background>& explicitBackground = {});

// Has the picture decoded off the GUI thread ahead of its first painting.
void prefetchBackground(const BackgroundPicture& picture);

// Fills `area`: a colour fills it, a picture is drawn as it asks, nothing leaves it empty. A
// picture that cannot be loaded leaves the area empty too.
void paintBackground(QPainter& painter, const QRect& area, const Background& background);

} // namespace tesk
