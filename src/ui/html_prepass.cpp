/*
 * Rewrites service HTML into a reduced form that the text renderer can show. prepareHtml() parses
 * the input with Gumbo, finds the body and lets a Writer walk its nodes, appending to one output
 * string. The walk is recursive: children() calls node(), which escapes text or calls element(),
 * which drops, unwraps, boxes or copies the element and returns to children() for its content.
 * Dropping is decided before an element writes anything, so a refused element leaves no trace of
 * its subtree. The rules are read during the walk and not changed.
 */
#include "ui/html_prepass.h"

#include <QRegularExpression>
#include <QStringList>

#include <gumbo.h>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

QString textOf(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString attributeOf(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    // A missing attribute reads as an empty string, so callers need no separate case for it.
    return attribute ? textOf(attribute->value) : QString();
}

// These are written as a start tag alone, with neither content nor an end tag.
bool isVoid(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Nothing of these reaches the renderer: it would load, run or apply them.
bool isDropped(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
        return true;
    default:
        return false;
    }
}

// Returns 0 for anything but a heading, which callers use as "no heading".
int headingLevel(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_H1:
        return 1;
    case GUMBO_TAG_H2:
        return 2;
    case GUMBO_TAG_H3:
        return 3;
    case GUMBO_TAG_H4:
        return 4;
    case GUMBO_TAG_H5:
        return 5;
    case GUMBO_TAG_H6:
        return 6;
    default:
        return 0;
    }
}

// Elements that may stand as a box of their own; table parts and inline text are left alone.
bool mayBecomeBox(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_FIGURE:
        return true;
    default:
        return headingLevel(tag) > 0;
    }
}

// The pixels of an em length. A length far beyond any screen (or too long a number to be one) is
// cut to the largest the renderer is given: rounding it as it stands would overflow.
int emPixels(const QString& number, int basePixelSize) {
    constexpr double kMaxPixels = 1e6;
    const double pixels = number.toDouble() * basePixelSize;
    // A number too long for a double parses as infinity, and infinity times a base of 0 is NaN.
    // clamp() would let that through to qRound(), so it is caught first.
    if (std::isnan(pixels))
        return 0;
    return qRound(std::clamp(pixels, -kMaxPixels, kMaxPixels));
}

// Replaces em and rem lengths alike, both by the same base: with 14, "margin: 1.5em 0" becomes
// "margin: 21px 0". A minus sign is not part of the match and is copied as it stands, so "-0.5em"
// becomes "-7px".
QString withPixelLengths(const QString& style, int basePixelSize) {
    static const QRegularExpression em(QStringLiteral("(\\d*\\.?\\d+)\\s*r?em\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    for (auto it = em.globalMatch(style); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(style).mid(from, match.capturedStart() - from);
        out += QString::number(emPixels(match.captured(1), basePixelSize)) + QStringLiteral("px");
        from = match.capturedEnd();
    }
    out += QStringView(style).mid(from);
    return out;
}

// Collects the output of one walk. It keeps a reference to the rules, not a copy, so they must
// outlive it.
class Writer {
public:
    explicit Writer(const HtmlPrepassRules& rules) : rules_(rules) {}

    void children(const GumboVector& nodes) {
        for (unsigned i = 0; i < nodes.length; ++i)
            node(*static_cast<const GumboNode*>(nodes.data[i]));
    }

    QString text() const { return out_; }

private:
    void node(const GumboNode& node) {
        switch (node.type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            // The parser has already decoded entities, so "&lt;b&gt;" arrives here as "<b>" and
            // would turn into a tag unless escaped again.
            out_ += textOf(node.v.text.text).toHtmlEscaped();
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            element(node.v.element);
            break;
        default: // comments, the document
            break;
        }
    }

    void element(const GumboElement& element) {
        if (isDropped(element.tag))
            return;
        QStringList classes =
            attributeOf(element, "class")
                .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // One hidden class is enough, whatever other classes the element has.
        for (const QString& name : classes)
            if (rules_.hiddenClasses.contains(name))
                return;
        if (element.tag == GUMBO_TAG_UNKNOWN) {
            children(element.children); // the renderer would drop the tag and keep its text
            return;
        }
        if (element.tag == GUMBO_TAG_IMG) {
            const QString source = attributeOf(element, "src").trimmed();
            // Without a keepImage callback every image is dropped.
            if (source.isEmpty() || !rules_.keepImage || !rules_.keepImage(source))
                return;
        }

        QString tag = textOf(gumbo_normalized_tagname(element.tag));
        QString extraStyle;
        // With a base of 14, an h2 of class "a" and style "margin: 1em" becomes a p of class "a
        // h2" and style "font-weight: bold; margin: 14px". The bold comes first so that a weight
        // in the element's own style, written after it, can override it.
        if (const int level = headingLevel(element.tag)) {
            tag = QStringLiteral("p");
            classes.append(QStringLiteral("h%1").arg(level));
            extraStyle = QStringLiteral("font-weight: bold; ");
        }

        // Looks at the classes after the heading class was added, so a rule that boxes "h2" also
        // boxes headings of that level.
        const bool boxed = mayBecomeBox(element.tag) &&
                           std::any_of(classes.cbegin(), classes.cend(), [&](const QString& name) {
                               return rules_.boxedClasses.contains(name);
                           });
        // With "card" boxed, a p of class "card note" becomes a table cell of class "card note"
        // around a p of class "note". Leaving "card" on the inner element would apply its frame
        // and spacing twice.
        if (boxed) {
            out_ += QStringLiteral("<table class=\"%1\" width=\"100%\" cellspacing=\"0\">"
                                   "<tr><td>")
                        .arg(classes.join(u' ').toHtmlEscaped());
            // A div is only the box; a paragraph or heading stays one inside it.
            classes.removeIf(
                [&](const QString& name) { return rules_.boxedClasses.contains(name); });
            if (element.tag == GUMBO_TAG_DIV) {
                children(element.children);
                out_ += QStringLiteral("</td></tr></table>");
                return;
            }
        }

        out_ += u'<' + tag;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const QString name = textOf(attribute->name);
            // Both are written after the loop in their changed form; copying them here would give
            // the tag each attribute twice.
            if (name == QLatin1String("class") || name == QLatin1String("style"))
                continue;
            attributeText(name, textOf(attribute->value));
        }
        if (!classes.isEmpty())
            attributeText(QStringLiteral("class"), classes.join(u' '));
        const QString style =
            extraStyle + withPixelLengths(attributeOf(element, "style"), rules_.basePixelSize);
        if (!style.trimmed().isEmpty())
            attributeText(QStringLiteral("style"), style);
        out_ += u'>';
        if (!isVoid(element.tag)) {
            children(element.children);
            out_ += QStringLiteral("</") + tag + u'>';
        }
        // Closes the table opened above. A boxed div has already closed its own and returned.
        if (boxed)
            out_ += QStringLiteral("</td></tr></table>");
    }

    void attributeText(const QString& name, const QString& value) {
        // Escaping also turns double quotes into entities, so a value cannot end its attribute
        // early.
        out_ += u' ' + name + QStringLiteral("=\"") + value.toHtmlEscaped() + u'"';
    }

    const HtmlPrepassRules& rules_;
    QString out_;
};

// Searches by type and tag because a doctype or comments can stand beside the html element. The
// parser supplies html and body even for a bare fragment, so "Hello" alone is found inside a body.
const GumboNode* bodyOf(const GumboNode* document) {
    const GumboVector& top = document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) {
        const auto* html = static_cast<const GumboNode*>(top.data[i]);
        if (html->type != GUMBO_NODE_ELEMENT || html->v.element.tag != GUMBO_TAG_HTML)
            continue;
        const GumboVector& parts = html->v.element.children;
        for (unsigned j = 0; j < parts.length; ++j) {
            const auto* part = static_cast<const GumboNode*>(parts.data[j]);
            if (part->type == GUMBO_NODE_ELEMENT && part->v.element.tag == GUMBO_TAG_BODY)
                return part;
        }
    }
    return nullptr;
}

} // namespace

QString prepareHtml(const QString& html, const HtmlPrepassRules& rules) {
    // The parse tree keeps pointers into this buffer, so it has to live until the output is
    // destroyed.
    const QByteArray bytes = html.toUtf8();
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size()));
    Writer writer(rules);
    if (const GumboNode* body = bodyOf(output->document))
        writer.children(body->v.element.children);
    // Must use the options of the parse, as they hold the matching deallocator. The writer's text
    // stays valid because each string was copied out of the tree.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return writer.text();
}

} // namespace tesk
