#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

namespace tesk {

struct AppTheme;

// Pixel lengths of the four sides of a box; an unset side is left to the renderer.
struct HtmlSides {
    std::optional<int> left, top, right, bottom;

    static HtmlSides all(int pixels) { return {pixels, pixels, pixels, pixels}; }
    bool isSet() const { return left || top || right || bottom; }
};

// What one selector of an HTML view sets.
struct HtmlTextStyle {
    int fontPixelSize = 0; // 0: inherited
    qreal fontEm = 0;      // relative to the body's size; used when no pixel size is given
    qreal lineHeight = 0;  // multiple of the font size; 0: normal
    HtmlSides margin;
    HtmlSides padding;
    QColor colour;     // invalid: inherited
    QColor background; // invalid: none
    int borderWidth = 0;
    QColor borderColour;
    Qt::Alignment alignment = {};
    bool hidden = false; // the element is not shown, nor its children

    // A box of its own: a fill, a frame or an inner spacing that the text sits in.
    bool drawsBox() const { return background.isValid() || borderWidth > 0 || padding.isSet(); }
};

// Selectors and their styles, in the order they apply (a later entry wins a tie).
using HtmlStyles = QList<QPair<QString, HtmlTextStyle>>;

// The style table of the service's content: headings, lists, alert boxes, alignment and text
// classes, with the theme's colours where the content follows the brand.
HtmlStyles defaultHtmlStyles(const AppTheme& theme);
// `base` with each entry of `extra` laid over it: an entry for a selector already present
// replaces it in place, a new one is appended.
HtmlStyles layHtmlStylesOver(HtmlStyles base, const HtmlStyles& extra);
// The style of one selector; none when the table has no entry for it.
std::optional<HtmlTextStyle> htmlStyleOf(const HtmlStyles& styles, const QString& selector);

// The class names that a table styles as a box (a plain ".name" selector whose style draws one),
// and those it hides.
QSet<QString> boxedHtmlClasses(const HtmlStyles& styles);
QSet<QString> hiddenHtmlClasses(const HtmlStyles& styles);

// The table as a style sheet for the text renderer: em sizes become pixels of `basePixelSize`,
// a boxed class styles the one-cell table that stands for its element, and an inner spacing of
// a block without a box of its own becomes outer spacing. The body's own entry is left out:
// the view applies it to the whole document.
QString htmlStyleSheet(const HtmlStyles& styles, int basePixelSize);

} // namespace tesk
