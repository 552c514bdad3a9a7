#pragma once

#include <QSet>
#include <QString>

#include <functional>

namespace tesk {

// What the pre-pass does to the service's HTML before the text renderer sees it.
struct HtmlPrepassRules {
    // Elements with one of these classes go, with everything inside them.
    QSet<QString> hiddenClasses;
    // Elements with one of these classes become one-cell tables of the same classes, so the
    // renderer can draw their frame, fill and inner spacing.
    QSet<QString> boxedClasses;
    // The pixel size an "em" of an inline style stands for.
    int basePixelSize = 14;
    // Whether an image with this (trimmed, non-empty) source stays; an image without a source,
    // with an empty one, or one this refuses takes no space at all.
    std::function<bool(const QString& source)> keepImage;
};

// Parses `html` as an HTML5 fragment and writes it back with the rules applied. Headings become
// bold paragraphs of the class "h1" to "h6" (the renderer would size them on its own otherwise),
// scripts, style sheets and comments go, and em lengths of inline styles become pixels.
QString prepareHtml(const QString& html, const HtmlPrepassRules& rules);

} // namespace tesk
