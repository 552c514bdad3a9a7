/*
 * Builds the page that passes on the app's link: a card with a message, a QR code, the underlined
 * link and a copy button. The link is read once at construction, and the code, the label and the
 * clipboard all use that one value. With an empty link the card holds only the message. Texts are
 * set through translation callbacks, so they can change while the page is open.
 */
#include "content/screens/refer_app_page.h"

#include "content/clipboard_attribution.h"
#include "content/screens/share_cards.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/icons.h"
#include "ui/outlined_card.h"
#include "ui/qr_image.h"
#include "ui/retranslation.h"
#include "ui/snack_bar.h"
#include "ui/wrapping_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kQrSide = 150;

// The base class needs its fields before the page's own members exist, so they are built by a free
// function and the static title().
PageScaffoldFields referFields() {
    PageScaffoldFields fields = scrollingPageFields(QStringLiteral("referScroll"));
    fields.titleText = ReferAppPage::title();
    return fields;
}

// The link with a 2-wide line of the accent under it.
QWidget* underlinedLink(const QString& link, QLabel** label, QWidget* parent) {
    // The box owns the label; the caller gets only a pointer to it through `label`.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("referLinkBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // An address has no spaces to break at: a long one breaks inside itself instead of widening
    // the card, and the line under it is as wide as the longest of its lines.
    *label = new WrappingLabel(link, box);
    (*label)->setObjectName(QStringLiteral("referLink"));
    QFont font = (*label)->font();
    font.setPixelSize(16);
    font.setBold(true);
    (*label)->setFont(font);
    (*label)->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(cssColour(currentBrandTheme().textColour())));
    (*label)->setAlignment(Qt::AlignHCenter);
    layout->addWidget(*label);
    auto* line = new QWidget(box);
    line->setObjectName(QStringLiteral("referLinkLine"));
    line->setFixedHeight(2);
    // The line has no width of its own: the layout stretches it to the box, and so to the label
    // above it.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(currentBrandTheme().accent().name()));
    layout->addWidget(line);
    return box;
}

} // namespace

QString ReferAppPage::title() {
    return translateFirst(
        {QStringLiteral("refer_app_title"), QStringLiteral("computer_refer_mobile")});
}

ReferAppPage::ReferAppPage(QWidget* parent)
    : PageScaffold(referFields(), parent), link_(referAppLink()) {
    setObjectName(QStringLiteral("referAppPage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("referColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 10, 20, 30);
    setScrollingColumn(column);

    OutlinedCard* card = buildShareCard(QStringLiteral("referCard"), column);
    // The cast is unchecked and relies on buildShareCard() giving its card a vertical box layout.
    auto* inner = static_cast<QVBoxLayout*>(card->layout());
    inner->setSpacing(0);
    const QColor text = currentBrandTheme().textColour();
    QLabel* message = shareLabel(QStringLiteral("referMessage"), 16, false, text, card);
    showTranslated(message, [message] {
        message->setText(translateFirst(
            {QStringLiteral("refer_app_msg"), QStringLiteral("refer_computer_body")}));
    });
    inner->addWidget(message);
    // Without a link there is nothing to encode or copy, so qrCode_, linkLabel_ and copy_ are not
    // assigned here. Code that uses them must allow for that.
    if (!link_.isEmpty()) {
        inner->addSpacing(30);
        // A link that cannot be encoded is shown as text in the code's place, black on white
        // whatever the theme. qrCode_ may therefore be a label and not a QrCodeView.
        if (std::optional<QrMatrix> matrix = encodeQrCode(link_)) {
            qrCode_ = new QrCodeView(std::move(*matrix), kQrSide, card);
        } else {
            QLabel* fallback =
                shareLabel(QStringLiteral("referLinkText"), 16, true, Qt::black, card);
            fallback->setText(link_);
            fallback->setAlignment(Qt::AlignCenter);
            fallback->setStyleSheet(
                QStringLiteral("color: black; background: white; padding: 15px;"));
            qrCode_ = fallback;
        }
        inner->addWidget(qrCode_, 0, Qt::AlignHCenter);
        inner->addSpacing(15);
        inner->addWidget(underlinedLink(link_, &linkLabel_, card), 0, Qt::AlignHCenter);
        inner->addSpacing(15);
        ButtonStyle style = textButtonStyle(currentBrandTheme());
        style.foreground = text;
        style.fontPixelSize = 12;
        style.minimumHeight = 45;
        // Created without a text; showTranslation() below supplies it.
        copy_ = new StyledButton(QString(), style, card);
        copy_->setObjectName(QStringLiteral("referCopyButton"));
        copy_->setIcon(materialIcon(icons::kContentCopy, 18, text));
        copy_->setIconSize(QSize(18, 18));
        showTranslation(copy_, QStringLiteral("copy_to_clipboard"));
        connect(copy_, &StyledButton::clicked, this, &ReferAppPage::copyLink);
        inner->addWidget(copy_, 0, Qt::AlignHCenter);
    }
    layout->addWidget(card);
    // Keeps the card at the top when the page is taller than its content.
    layout->addStretch(1);

    // The scaffold received its title as a finished string, so a change of language has to write
    // it again. The cast skips a title widget that is not a label.
    showTranslated(this, [this] {
        if (auto* label = qobject_cast<QLabel*>(titleWidget()))
            label->setText(title());
    });
}

void ReferAppPage::copyLink() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(link_);
    // The "text" placeholder is filled with nothing, so the message confirms the copy without
    // repeating the link.
    showSnackBar(this, translate(QStringLiteral("clipboard_copied"), std::nullopt,
                                 {{QStringLiteral("text"), QString()}}));
}

} // namespace tesk
