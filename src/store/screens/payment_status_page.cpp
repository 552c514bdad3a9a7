/*
 * Builds the screen a payment ends on. The route arguments are reduced to settings with a
 * non-empty status; the success flag, or else the status, then picks the icon, its colour and
 * whether an inquiry button is made, while the status alone picks the texts. The texts are filled
 * by a callback that runs again when the language changes. The inquiry button starts hidden, and a
 * coroutine started by the constructor shows it once the link proves usable.
 */
#include "store/screens/payment_status_page.h"

#include "core/async.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QColor kSuccessGreen = QColor::fromRgba(0xFF4CAF50);
const QString kFallbackStatus = QStringLiteral("not_receive");

// The text of `part` for the status, else that of "not_receive".
QString statusText(const QString& status, const char* part) {
    // For status "success" and part "title" the keys tried are "payment_success_title" and then
    // "payment_not_receive_title", so a status without texts of its own still shows something.
    const QString suffix = u'_' + QLatin1String(part);
    return translateFirst({QStringLiteral("payment_") + status + suffix,
                           QStringLiteral("payment_") + kFallbackStatus + suffix});
}

// Shared by the back arrow and the account button, so both leave by a reset of the stack and not
// by a step back.
void goTo(const QString& route) {
    NavigateOptions options;
    options.resetStack = true;
    navigateTo(route, navigatorContext(), std::move(options));
}

QLabel* statusLabel(const char* name, int pixels, const QColor& colour, QMargins margins) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    label->setFont(font);
    // The name carries the alpha first, so the success green gives "color: #ff4caf50;".
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    label->setContentsMargins(margins);
    return label;
}

// Shows `text` as it stands, its lines `lineHeight` pixels apart.
void setSpacedText(QLabel* label, const QString& text, int lineHeight) {
    // Rich text is needed for the line height, so the text has to be escaped, or a "<" or "&" in a
    // translation would be read as markup. It is also put in last: a "%1" inside it is then left
    // alone.
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>")
                       .arg(lineHeight)
                       .arg(text.toHtmlEscaped()));
}

// Runs while the base class's argument is being made, before there is a page. The button therefore
// has no parent yet, and its connection uses the button itself as context.
PageScaffoldFields statusFields() {
    PageScaffoldFields fields = formScaffoldFields();
    // Every way out of a payment leads home, whatever lies under this screen.
    auto* back = new IconButton(icons::kArrowBack, 24, currentAppTheme().text);
    back->setObjectName(QStringLiteral("paymentStatusBack"));
    back->setInk(currentAppTheme().ink);
    back->setToolTip(translate(QStringLiteral("back")));
    QObject::connect(back, &IconButton::clicked, back, [] { goTo(QStringLiteral("home")); });
    fields.leading = back;
    return fields;
}

} // namespace

// Sets only the look and the label. The click and the visibility are left to the caller, as in the
// page's constructor below.
StyledButton* buildPaymentInquiryButton(QWidget* parent) {
    const BrandTheme& brand = currentBrandTheme();
    ButtonStyle style = textButtonStyle(brand);
    style.boldLabel = true;
    style.fontPixelSize = 16;
    style.minimumHeight = 40;
    style.border = {brand.accent(), 1};
    // Focus keeps the same accent outline.
    style.focusedBorder = style.border;
    auto* button = new StyledButton(QString(), style, parent);
    button->setObjectName(QStringLiteral("paymentInquiryButton"));
    showTranslation(button, QStringLiteral("payment_inquiry_button"));
    return button;
}

PaymentStatusSettings initPaymentStatusPage(const PaymentStatusRouteArgs& args) {
    // Opened without an outcome of the client's own, the screen claims nothing.
    const PaymentOutcome outcome = args.outcome.value_or(PaymentOutcome{});
    // An empty status counts as none, so the translation keys built from settings_.status have a
    // status in them.
    const QString status = outcome.status.isEmpty() ? kFallbackStatus : outcome.status;
    return PaymentStatusSettings{status, outcome.link, outcome.success};
}

bool paymentSucceeded(const PaymentStatusSettings& settings) {
    // Tests that the flag is there, not that it is true. Status "success" with a false flag gives
    // the failure mark, yet still the texts of "success".
    if (settings.success)
        return *settings.success;
    return settings.status == QLatin1String("success");
}

PaymentStatusPage::PaymentStatusPage(PaymentStatusRouteArgs args, QWidget* parent)
    : PageScaffold(statusFields(), parent), settings_(initPaymentStatusPage(args)) {
    setObjectName(QStringLiteral("paymentStatusPage"));
    // Read once: settings_ has no setter, so the icon, the colours and the presence of the inquiry
    // button stay as chosen here.
    const bool success = succeeded();
    const QColor mark = success ? kSuccessGreen : failureRed();
    const BrandTheme& brand = currentBrandTheme();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("paymentStatusColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = buildColumnLayout(column, 0, QMargins(20, 20, 20, 20));
    // Pairs with the stretch after the buttons to centre the content vertically.
    layout->addStretch(1);

    auto* icon = new MaterialIconView(success ? icons::kCheckCircleOutline : icons::kError, 60,
                                      mark, column);
    icon->setObjectName(QStringLiteral("paymentStatusIcon"));
    icon->setFixedSize(60, 60);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* message = statusLabel("paymentStatusMessage", 26, mark, QMargins(16, 16, 16, 16));
    // Without this the label would guess from the content whether a translation is markup.
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    QLabel* description =
        statusLabel("paymentStatusDescription", 16, formTextColour(), QMargins(32, 16, 32, 16));
    layout->addWidget(description);
    layout->addSpacing(10);

    ButtonStyle accountStyle = textButtonStyle(brand);
    accountStyle.boldLabel = true;
    accountStyle.fontPixelSize = 16;
    accountStyle.minimumHeight = 40;
    auto* account = new StyledButton(QString(), accountStyle, column);
    account->setObjectName(QStringLiteral("paymentAccountButton"));
    account->setIcon(materialIcon(icons::kPerson, 16, accountStyle.foreground));
    account->setIconSize(QSize(16, 16));
    showTranslation(account, QStringLiteral("account_redirect"));
    connect(account, &StyledButton::clicked, this, [] { goTo(QStringLiteral("account")); });
    layout->addWidget(account, 0, Qt::AlignHCenter);

    // Otherwise inquiry_ stays null. The click handler and checkInquiryLink() both dereference the
    // link, and they are reached only from this branch, where it has a value.
    if (!success && settings_.inquiryLink && !settings_.inquiryLink->isEmpty()) {
        inquiry_ = buildPaymentInquiryButton(column);
        // Shown once the link is known to open.
        inquiry_->hide();
        connect(inquiry_, &StyledButton::clicked, this, [this] {
            OpenLinkOptions options;
            options.eventName = QStringLiteral("launch_url_payment_inquiry");
            options.linkContext = this;
            detach(openLinkOrRoute(*settings_.inquiryLink, std::move(options)));
        });
        layout->addSpacing(16);
        layout->addWidget(inquiry_, 0, Qt::AlignHCenter);
        // Comes after inquiry_ is set and laid out, because the coroutine may finish without
        // suspending and show the button at once.
        detach(checkInquiryLink());
    }
    layout->addStretch(1);
    setFormColumn(this, column);

    // Replaces only the texts on a language change. The title is skipped when the title widget is
    // not a label.
    showTranslated(this, [this, message, description] {
        if (auto* label = qobject_cast<QLabel*>(titleWidget()))
            label->setText(statusText(settings_.status, "title"));
        message->setText(statusText(settings_.status, "msg"));
        // Lines 1.5 times the 16-pixel font apart.
        setSpacedText(description, statusText(settings_.status, "desc"), 24);
    });
}

QCoro::Task<> PaymentStatusPage::checkInquiryLink() {
    // The page may be destroyed during the wait. The pointer is then null, so it is tested before
    // any member is used again.
    QPointer<PaymentStatusPage> self(this);
    const bool usable = co_await canOpenOutside(*settings_.inquiryLink);
    if (self && usable)
        self->inquiry_->show();
}

} // namespace tesk
