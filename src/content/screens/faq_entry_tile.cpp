/*
 * Builds one collapsible tile from a JSON entry: a header button above a box with the answer and
 * its link buttons. A header click flips the state through setExpanded and then emits
 * expandedChanged; a direct call to setExpanded emits nothing. Visibility, background and text
 * colours are all set in setExpanded, so the constructor calls it last, when the header, the box
 * and the links exist.
 */
#include "content/screens/faq_entry_tile.h"

#include "core/async.h"
#include "core/json.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/html_content_view.h"
#include "ui/link_opening.h"

#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kSidePadding = 16;
constexpr int kLinkMinimum = 50;

QString answerOf(const Json& entry) {
    const QString app = jsonTextOrEmpty(entry, "field_app_content");
    // An empty or absent app text falls back to the general body.
    return app.isEmpty() ? jsonTextOrEmpty(entry, "body") : app;
}

// The tile's buttons: plain text in the state's colour, the label wrapping within the tile.
ButtonStyle tileTextStyle(const QColor& text, QMargins padding, Qt::Alignment alignment) {
    ButtonStyle style = textButtonStyle(currentBrandTheme());
    style.foreground = text;
    style.focusedForeground = text;
    style.padding = padding;
    style.labelAlignment = alignment;
    // Lets the padding and the label alone decide the height; linkStyle raises the minimum again
    // afterwards.
    style.minimumHeight = 0;
    return style;
}

ButtonStyle headerStyle(const QColor& text) {
    return tileTextStyle(text, QMargins(0, 10, 0, 10), Qt::AlignLeft | Qt::AlignVCenter);
}

ButtonStyle linkStyle(const QColor& text) {
    ButtonStyle style = tileTextStyle(text, QMargins(8, 8, 8, 8), Qt::AlignCenter);
    style.minimumWidth = kLinkMinimum;
    style.minimumHeight = kLinkMinimum;
    return style;
}

StyledButton* linkButton(const Json& link, QWidget* parent) {
    // The order matters: the subscript needs an object that has the key, and the string read needs
    // a string. Anything else gives null, and the caller then adds no button.
    if (!link.is_object() || !link.contains("title") || !link["title"].is_string())
        return nullptr;
    const QString title = fromStd(link["title"].get<std::string>());
    if (title.isEmpty())
        return nullptr;
    // Black is only a starting colour, which setExpanded replaces once the button is in the tile's
    // list.
    auto* button = new StyledButton(literalButtonText(title), linkStyle(Qt::black), parent);
    button->setObjectName(QStringLiteral("faqLinkButton"));
    const QString uri = jsonTextOrEmpty(link, "uri");
    // The address is captured by value, because the JSON link is not kept after the tile is built.
    QObject::connect(button, &QPushButton::clicked, button, [uri] {
        OpenLinkOptions options;
        options.eventName = QStringLiteral("launch_url_faq");
        detach(openLinkOrRoute(uri, std::move(options)));
    });
    return button;
}

} // namespace

FaqEntryTile::FaqEntryTile(const Json& entry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("faqEntryTile"));
    // A QWidget subclass does not paint a style sheet background without this attribute, and
    // setExpanded colours the tile that way.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    layout->setSpacing(0);

    header_ = new StyledButton(literalButtonText(jsonTextOrEmpty(entry, "title")),
                               headerStyle(Qt::black), this);
    header_->setObjectName(QStringLiteral("faqEntryHeader"));
    layout->addWidget(header_);

    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    HtmlTextStyle body;
    body.fontPixelSize = 16;
    body.lineHeight = 1.38;
    body.margin = HtmlSides::all(0);
    body.padding.top = 25;
    body.padding.bottom = 25;
    // The open tile is light in every brand.
    body.colour = Qt::black;
    answer_ = new HtmlContentView(answerOf(entry), {{QStringLiteral("body"), body}}, content_);
    contentLayout->addWidget(answer_);
    const Json links = entry.value("field_links", Json());
    // An entry without the field yields a null value, which is not an array, so the tile just has
    // no links.
    if (links.is_array()) {
        for (const Json& link : links) {
            if (StyledButton* button = linkButton(link, content_)) {
                links_ << button;
                contentLayout->addWidget(button, 0, Qt::AlignHCenter);
            }
        }
    }
    layout->addWidget(content_);

    connect(header_, &QPushButton::clicked, this, [this] {
        // The state changes before the signal goes out, so a listener that asks isExpanded gets
        // the same value as the argument.
        setExpanded(!expanded_);
        emit expandedChanged(expanded_);
    });
    // The flag stored in the entry sets the first state, which lets a tile built anew from the
    // same data open as it was left.
    setExpanded(entry.is_object() && entry.value("expanded", false) == true);
}

void FaqEntryTile::setExpanded(bool expanded) {
    expanded_ = expanded;
    content_->setVisible(expanded);
    const QColor open = currentBrandTheme().isSecondBrand() ? QColor::fromRgba(0xFFEAE4CD)
                                                            : QColor::fromRgba(0xFFE6F3E6);
    // The selector names the tile itself, so the background does not cascade to the header, the
    // answer or the link buttons.
    setStyleSheet(expanded ? QStringLiteral("#faqEntryTile { background: %1; }").arg(open.name())
                           : QStringLiteral("#faqEntryTile { background: transparent; }"));
    // The tile's texts follow its state the way the theme's expandable tiles do.
    const AppTheme& theme = currentAppTheme();
    const QColor text = expanded ? theme.expansionOpen : theme.expansionClosed;
    header_->setButtonStyle(headerStyle(text));
    for (StyledButton* button : std::as_const(links_))
        button->setButtonStyle(linkStyle(text));
}

} // namespace tesk
