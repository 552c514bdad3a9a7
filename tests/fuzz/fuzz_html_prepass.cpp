// Feeds the HTML pre-pass with server HTML. The first byte picks the rules (hidden and boxed
// classes, the em size, which images stay); the rest is the markup. Whatever comes out is read
// by the text renderer, so parsed again it must hold nothing the pre-pass drops: no script,
// style sheet, frame or embedded object.

#include "ui/html_prepass.h"

#include <gumbo.h>

#include <cstdint>
#include <cstdlib>

namespace {

bool isDroppedTag(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
        return true;
    default:
        return false;
    }
}

void checkNoDropped(const GumboNode& node) {
    const GumboVector* children = nullptr;
    if (node.type == GUMBO_NODE_DOCUMENT) {
        children = &node.v.document.children;
    } else if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) {
        if (isDroppedTag(node.v.element.tag))
            std::abort();
        children = &node.v.element.children;
    }
    if (!children)
        return;
    for (unsigned i = 0; i < children->length; ++i)
        checkNoDropped(*static_cast<const GumboNode*>(children->data[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    tesk::HtmlPrepassRules rules;
    if (pick & 1)
        rules.hiddenClasses = {QStringLiteral("hidden"), QStringLiteral("ad")};
    if (pick & 2)
        rules.boxedClasses = {QStringLiteral("box"), QStringLiteral("note")};
    rules.basePixelSize = (pick >> 2) & 0x1f;
    if (pick & 0x80)
        rules.keepImage = [](const QString& source) {
            return source.startsWith(QLatin1String("https://"));
        };
    const QString html =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray prepared = tesk::prepareHtml(html, rules).toUtf8();

    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, prepared.constData(),
                                                   size_t(prepared.size()));
    checkNoDropped(*output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return 0;
}
