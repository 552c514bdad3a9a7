/*
 * Keeps the look of HTML content as an ordered list of selector and style pairs and turns that
 * list into style sheet text. defaultHtmlStyles gives a starting table, layHtmlStylesOver changes
 * or extends one, and htmlStyleSheet walks a table in order to write its rules. boxedHtmlClasses
 * and htmlStyleSheet apply the same box test, and the two must agree on which classes stand as
 * one-cell tables. The functions work from their arguments alone, so a changed table needs its
 * sheet and class sets computed again.
 */
#include "ui/html_styles.h"

#include "ui/app_theme.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace tesk {
namespace {

// Compared as a whole string in htmlStyleSheet, so a selector such as "body, p" does not count as
// the body's entry.
const QString kBody = QStringLiteral("body");

HtmlTextStyle textColour(QRgb argb) {
    HtmlTextStyle style;
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
    style.colour = QColor::fromRgba(argb);
    return style;
}

// Leaves margin and padding unset: an element with both "alert" and a variant class takes those
// from the ".alert" entry.
HtmlTextStyle alertColours(QRgb text, QRgb background, QRgb border) {
    HtmlTextStyle style;
    style.colour = QColor::fromRgba(text);
    style.background = QColor::fromRgba(background);
    style.borderWidth = 1;
    style.borderColour = QColor::fromRgba(border);
    return style;
}

HtmlTextStyle relativeSize(qreal em) {
    HtmlTextStyle style;
    style.fontEm = em;
    return style;
}

HtmlTextStyle aligned(Qt::Alignment alignment) {
    HtmlTextStyle style;
    style.alignment = alignment;
    return style;
}

// ".name": the class a plain class selector names; empty for any other selector.
QString plainClassOf(const QString& selector) {
    // The anchors reject anything beyond one class: ".alert" gives "alert", while ".h1, h1" and
    // ".row>*" give an empty string.
    static const QRegularExpression plain(QStringLiteral("^\\.([A-Za-z0-9_-]+)$"));
    const auto match = plain.match(selector.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

// True for "ul, ol" and for "ul" alone, false for "ul, li" and for an empty selector.
bool namesListsOnly(const QString& selector) {
    const QStringList parts = selector.split(u',', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString name = part.trimmed();
        if (name != QLatin1String("ul") && name != QLatin1String("ol"))
            return false;
    }
    return !parts.isEmpty();
}

// An unset side writes nothing, but a side set to 0 writes "0px" and so overrides the renderer's
// own spacing.
void addSides(QStringList& rules, const char* property, const HtmlSides& sides) {
    const auto add = [&](const char* side, const std::optional<int>& value) {
        if (value)
            rules << QStringLiteral("%1-%2: %3px")
                         .arg(QLatin1String(property), QLatin1String(side))
                         .arg(*value);
    };
    add("left", sides.left);
    add("top", sides.top);
    add("right", sides.right);
    add("bottom", sides.bottom);
}

// Outer and inner spacing of a block without a box draw the same; the renderer knows only the
// outer one for blocks.
HtmlSides spacingOfBlock(const HtmlTextStyle& style) {
    // Keeps "unset" apart from zero: unset and 15 give 15, 5 and 10 give 15, and only two unset
    // values stay unset.
    const auto sum = [](const std::optional<int>& a, const std::optional<int>& b) {
        return (a || b) ? std::optional<int>(a.value_or(0) + b.value_or(0)) : std::nullopt;
    };
    return {sum(style.margin.left, style.padding.left), sum(style.margin.top, style.padding.top),
            sum(style.margin.right, style.padding.right),
            sum(style.margin.bottom, style.padding.bottom)};
}

QStringList textRules(const HtmlTextStyle& style, int basePixelSize) {
    QStringList rules;
    // A pixel size wins over an em size. With a base of 16, 1.375 em becomes 22px.
    if (style.fontPixelSize > 0)
        rules << QStringLiteral("font-size: %1px").arg(style.fontPixelSize);
    else if (style.fontEm > 0)
        rules << QStringLiteral("font-size: %1px").arg(qRound(style.fontEm * basePixelSize));
    // Written as a percentage, so a factor of 1.5 becomes 150%.
    if (style.lineHeight > 0)
        rules << QStringLiteral("line-height: %1%").arg(qRound(style.lineHeight * 100));
    if (style.colour.isValid())
        rules << QStringLiteral("color: %1").arg(cssColour(style.colour));
    // The first matching flag decides; a style without any of these flags writes no rule and
    // leaves the alignment inherited.
    if (style.alignment & Qt::AlignHCenter)
        rules << QStringLiteral("text-align: center");
    else if (style.alignment & Qt::AlignRight)
        rules << QStringLiteral("text-align: right");
    else if (style.alignment & Qt::AlignLeft)
        rules << QStringLiteral("text-align: left");
    return rules;
}

QString ruleText(const QString& selector, const QStringList& rules) {
    // No rules means no text at all, so callers can append the result without checking for an
    // empty block.
    if (rules.isEmpty())
        return {};
    return selector + QStringLiteral(" { ") + rules.join(QStringLiteral("; ")) +
           QStringLiteral(" }\n");
}

} // namespace

HtmlStyles defaultHtmlStyles(const AppTheme& theme) {
    HtmlTextStyle body;
    body.margin = HtmlSides::all(0);
    body.colour = QColor::fromRgba(0xFF000000);
    body.lineHeight = 1.38;

    HtmlTextStyle link;
    link.colour = theme.primary;

    HtmlTextStyle lists;
    // Does not reach the sheet: htmlStyleSheet writes only the margin for a selector that names
    // lists.
    lists.padding.left = 15;

    HtmlTextStyle item;
    // The order is left, top, right, bottom, unlike the CSS shorthand, so the 5 is the bottom
    // margin.
    item.margin = {0, 0, 0, 5};

    HtmlTextStyle hidden;
    hidden.hidden = true;

    HtmlTextStyle rowChild;
    // Comes out as a bottom margin of 30px, because ".row>*" is not a plain class and is therefore
    // written as a block.
    rowChild.padding.bottom = 30;

    HtmlTextStyle alert;
    alert.padding = HtmlSides::all(16);
    alert.margin = {0, 0, 0, 16};
    alert.colour = theme.primaryDark;
    alert.background = theme.primaryLight;
    alert.borderWidth = 1;
    alert.borderColour = theme.primary;

    // The order matters: ".alert" stands before its variants so that their colours win on an
    // element carrying both classes.
    return {
        {kBody, body},
        {QStringLiteral("a"), link},
        {QStringLiteral("ul, ol"), lists},
        {QStringLiteral("li"), item},
        {QStringLiteral(".d-none"), hidden},
        {QStringLiteral(".row>*"), rowChild},
        {QStringLiteral(".h1, h1"), relativeSize(1.375)},
        {QStringLiteral(".h2, h2"), relativeSize(1.325)},
        {QStringLiteral(".h3, h3"), relativeSize(1.3)},
        {QStringLiteral(".h4, h4"), relativeSize(1.275)},
        {QStringLiteral(".h5, h5"), relativeSize(1.25)},
        {QStringLiteral(".h6, h6"), relativeSize(1)},
        {QStringLiteral(".text-align-center"), aligned(Qt::AlignHCenter)},
        {QStringLiteral(".text-align-right"), aligned(Qt::AlignRight)},
        {QStringLiteral(".text-align-left"), aligned(Qt::AlignLeft)},
        {QStringLiteral(".alert"), alert},
        {QStringLiteral(".alert-success"), alertColours(0xFF005300, 0xFFCCE8CC, 0xFFB3DCB3)},
        {QStringLiteral(".alert-info"), alertColours(0xFF055160, 0xFFCFF4FC, 0xFFB6EFFB)},
        {QStringLiteral(".alert-warning"), alertColours(0xFF664D03, 0xFFFFF3CD, 0xFFFFECB5)},
        {QStringLiteral(".alert-danger"), alertColours(0xFF842029, 0xFFF8D7DA, 0xFFF5C2C7)},
        {QStringLiteral(".text-primary"), HtmlTextStyle{link}},
        {QStringLiteral(".text-success"), textColour(0xFF198754)},
        {QStringLiteral(".text-info"), textColour(0xFF0DCAF0)},
        {QStringLiteral(".text-warning"), textColour(0xFFFFC107)},
        {QStringLiteral(".text-danger"), textColour(0xFFDC3545)},
    };
}

// Replaces whole styles and does not merge fields: laying an "a" entry that sets only a background
// over the defaults drops the theme's link colour. `base` is taken by value, so the caller's table
// stays as it was.
HtmlStyles layHtmlStylesOver(HtmlStyles base, const HtmlStyles& extra) {
    for (const auto& [selector, style] : extra) {
        // A structured binding cannot be captured by clang's lambdas; the name is taken apart.
        const QString& name = selector;
        // Selectors match by exact text. "h1" does not find ".h1, h1" and is appended, where it
        // applies later. A replaced entry keeps its position and with it its rank in ties.
        auto it = std::find_if(base.begin(), base.end(),
                               [&name](const auto& entry) { return entry.first == name; });
        if (it != base.end())
            it->second = style;
        else
            base.append({selector, style});
    }
    return base;
}

// Compares the whole selector text, so in the default table "h1" gives nothing while ".h1, h1"
// gives its style.
std::optional<HtmlTextStyle> htmlStyleOf(const HtmlStyles& styles, const QString& selector) {
    for (const auto& [name, style] : styles)
        if (name == selector)
            return style;
    return std::nullopt;
}

// For the default table this gives "alert" and its four colour variants. The condition has to stay
// equal to the one in htmlStyleSheet, or a class would be listed here while its rules address a
// plain element.
QSet<QString> boxedHtmlClasses(const HtmlStyles& styles) {
    QSet<QString> classes;
    for (const auto& [selector, style] : styles) {
        const QString name = plainClassOf(selector);
        if (!name.isEmpty() && style.drawsBox())
            classes.insert(name);
    }
    return classes;
}

// Only plain class selectors are reported; the default table yields "d-none".
QSet<QString> hiddenHtmlClasses(const HtmlStyles& styles) {
    QSet<QString> classes;
    for (const auto& [selector, style] : styles) {
        const QString name = plainClassOf(selector);
        if (!name.isEmpty() && style.hidden)
            classes.insert(name);
    }
    return classes;
}

QString htmlStyleSheet(const HtmlStyles& styles, int basePixelSize) {
    QString css;
    for (const auto& [selector, style] : styles) {
        // Hidden entries get no rule here; hiddenHtmlClasses reports the plain classes among them.
        if (selector == kBody || style.hidden)
            continue;
        QStringList rules = textRules(style, basePixelSize);
        const QString boxClass = plainClassOf(selector);
        // Both conditions are needed: ".row>*" has padding and so counts as drawing a box, but it
        // names no single class to put on a table.
        if (!boxClass.isEmpty() && style.drawsBox()) {
            // The element became a one-cell table: the frame and fill are the table's, the inner
            // spacing its cell's.
            const QString table = QStringLiteral("table.") + boxClass;
            addSides(rules, "margin", style.margin);
            if (style.background.isValid())
                rules << QStringLiteral("background-color: %1").arg(cssColour(style.background));
            // A border colour without a width is not written.
            if (style.borderWidth > 0) {
                rules << QStringLiteral("border-width: %1px").arg(style.borderWidth)
                      << QStringLiteral("border-style: solid");
                if (style.borderColour.isValid())
                    rules << QStringLiteral("border-color: %1").arg(cssColour(style.borderColour));
            }
            css += ruleText(table, rules);
            // Kept apart from the table's rules because it goes to "table.alert td" instead of
            // "table.alert". A variant such as ".alert-success" sets no padding, so its cell rule
            // is empty and disappears.
            QStringList cell;
            addSides(cell, "padding", style.padding);
            css += ruleText(table + QStringLiteral(" td"), cell);
            continue;
        }
        // A list's inner start spacing is the document's list indent, which the view sets.
        addSides(rules, "margin", namesListsOnly(selector) ? style.margin : spacingOfBlock(style));
        // Reached only by selectors that are not a plain class, since a valid background on a
        // plain class takes the box branch above.
        if (style.background.isValid())
            rules << QStringLiteral("background-color: %1").arg(cssColour(style.background));
        css += ruleText(selector, rules);
    }
    return css;
}

} // namespace tesk
