/*
 * Builds the screen a buyer sees while a web payment is outstanding, and hands over to the status
 * screen once it is decided. The route arguments are turned once into settings_, from which
 * rebuild() draws the whole column again whenever a language change, the link check or a cancel
 * asks for it. A PaymentWait runs beside the drawing: its remainingChanged signal updates the
 * countdown label, and its outcome goes through awaitSettlement(), settle() and leaveForStatus().
 * An upgrade can also be called off, which pauses that wait for the length of the request. The
 * coroutines hold the page in a QPointer and test it after waiting, because the page may be
 * destroyed meanwhile.
 */
#include "store/screens/payment_pending_page.h"

#include "store/screens/payment_status_page.h"
#include "store/screens/store_failure_dialog.h"

#include "account/user_model.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/html_tags.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "store/access_model.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/html_content_view.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/layout_items.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/painters.h"
#include "ui/qr_image.h"
#include "ui/retranslation.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace tesk {
namespace {

// Amounts are whole numbers of millionths, so usdtAmountText() can split them with integer
// division and no rounding.
constexpr qint64 kMillionths = 1000000;
// Used for the deadline when the checkout names no expiry: 5 minutes puts it 300000 ms after the
// page is made.
constexpr int kDefaultWindowMinutes = 5;
constexpr int kQrSide = 200;
constexpr int kSpinnerSide = 60;
// The widest the address runs on one line beside its copy icon.
constexpr int kAddressWidth = 320;
// fromRgba reads the top byte as alpha, so the leading FF makes both alert colours opaque.
const QColor kAlertText = QColor::fromRgba(0xFF664D03);
const QColor kAlertBox = QColor::fromRgba(0xFFFFF3CD);
const QString kStatusRoute = QStringLiteral("paymentStatus");

// Keeps the alpha in the text form (#AARRGGBB), which the style sheets here need for the faded
// text colour; a plain #RRGGBB name would draw it at full strength.
QString hex(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// The page's own text colour; the designs' black is the brand's text on its background.
QColor pageText() {
    return formTextColour();
}

QColor fadedPageText() {
    QColor colour = pageText();
    colour.setAlphaF(0.54);
    return colour;
}

// The label is plain text, so any markup in the string is shown literally instead of being
// interpreted. It also wraps by default, and callers that need a single line must turn that off.
// It has no parent yet and is owned by whatever layout it is added to.
QLabel* textLabel(const QString& text, int pixels, bool bold, const QColor& colour,
                  Qt::Alignment alignment = Qt::AlignHCenter) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(hex(colour)));
    return label;
}

QWidget* gap(int height) {
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

// Joins plan name, device count and data allowance with commas. A link of exactly 1 takes the
// singular key, while 0 or 3 takes the plural one; a negative flow means unlimited, so a flow of 0
// is still formatted as a size.
QString orderLine(const Order& order) {
    const QString devices = translate(
        order.link == 1 ? QStringLiteral("plan_device") : QStringLiteral("plan_device_plural"),
        std::nullopt, {{QStringLiteral("count"), QString::number(order.link)}});
    const QString data = order.flow < 0 ? translate(QStringLiteral("unlimited"))
                                        : formatByteSize(double(order.flow));
    const QString traffic =
        translate(QStringLiteral("plan_data"), std::nullopt, {{QStringLiteral("data"), data}});
    return order.name + QStringLiteral(", ") + devices + QStringLiteral(", ") + traffic;
}

// One of the instruction texts: HTML when it holds tags, else plain.
enum class Instruction { Alert, Headnote, Description, Footnote };

// Returns either the text view itself or, for an alert, a padded box holding it. The object name
// goes on the text view in both cases, so an alert's outer widget has its own fixed name.
QWidget* instructionView(const QString& text, Instruction kind, const QString& name) {
    const bool html = containsHtmlTags(text);
    QColor colour = pageText();
    if (kind == Instruction::Alert)
        colour = kAlertText;
    else if (kind == Instruction::Footnote)
        colour = failureRed();
    QWidget* view = nullptr;
    if (html) {
        HtmlTextStyle body;
        body.colour = colour;
        body.alignment = Qt::AlignHCenter;
        // Descriptions keep the default line height and margins of HtmlTextStyle; the other three
        // kinds are set tighter, with no outer margin.
        if (kind != Instruction::Description) {
            body.lineHeight = 1.15;
            body.margin = HtmlSides::all(0);
        }
        if (kind == Instruction::Headnote)
            body.fontPixelSize = 16;
        auto* content = new HtmlContentView(text, {{QStringLiteral("body"), body}});
        // The font changes after the constructor has already taken the text, so the text is handed
        // over again once the bold font is in place.
        if (kind == Instruction::Headnote) {
            QFont font = content->font();
            font.setBold(true);
            content->setFont(font);
            content->setHtmlText(text);
        }
        view = content;
    } else {
        // Centred steps would start at uneven positions, so a numbered text goes to the left. This
        // applies to plain text; the HTML branch is centred through its body style.
        const Qt::Alignment alignment = isNumberedList(text) ? Qt::AlignLeft : Qt::AlignHCenter;
        const int pixels = kind == Instruction::Headnote ? 18 : 14;
        view = textLabel(text, pixels, kind == Instruction::Headnote, colour, alignment);
    }
    view->setObjectName(name);
    if (kind != Instruction::Alert)
        return view;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("paymentAlertBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the fill and the rounded corners to the box. A rule without a
    // selector would also apply to the child view inside it.
    box->setStyleSheet(QStringLiteral("#paymentAlertBox { background: %1; border-radius: 4px; }")
                           .arg(hex(kAlertBox)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(view);
    return box;
}

} // namespace

// Counts line breaks directly followed by a digit and stops at the second. A number at the very
// start has no line break before it and does not count: "1. a\n2. b" has one match and gives
// false, "1. a\n2. b\n3. c" has two and gives true.
bool isNumberedList(const QString& text) {
    static const QRegularExpression numberedLine(QStringLiteral("\n\\d"));
    if (text.isEmpty())
        return false;
    int matches = 0;
    for (auto it = numberedLine.globalMatch(text); it.hasNext(); it.next()) {
        if (++matches > 1)
            return true;
    }
    return false;
}

// Works on the unsigned magnitude and puts the sign back at the end. For 12500000 the remainder is
// 500000, trimmed to "5", and the quotient 12, giving "12.5". An amount of 1 is padded to "000001"
// and gives "0.000001".
QString usdtAmountText(qint64 amount) {
    const bool negative = amount < 0;
    // Subtracting from an unsigned zero is defined for every value, including the lowest qint64,
    // whose plain negation would overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(amount) : quint64(amount);
    QString fraction = QStringLiteral("%1").arg(magnitude % kMillionths, 6, 10, QLatin1Char('0'));
    // Stopping at one character leaves a single "0" for whole amounts, so 10000000 becomes "10.0"
    // and not "10.".
    while (fraction.size() > 1 && fraction.endsWith(u'0'))
        fraction.chop(1);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / kMillionths) +
           u'.' + fraction;
}

// Part seconds are dropped, so 299999 ms reads "0:04:59". For 3725000 ms the 3725 seconds split
// into 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05". Hours are not wrapped at 24.
QString countdownText(qint64 remainingMs) {
    const qint64 seconds = std::max<qint64>(0, remainingMs / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The current time comes in as a parameter, so the result depends on the arguments alone. Without
// a checkout the defaults are returned, with no orderId and a deadline of 0; the constructor takes
// the missing orderId as its sign to leave.
PaymentPendingSettings initPaymentPendingPage(const PaymentPendingRouteArgs& args, qint64 nowMs) {
    PaymentPendingSettings settings;
    // Without a checkout of the client's own there is nothing to wait for: the screen leaves.
    if (!args.checkout)
        return settings;
    const PaymentCheckout& checkout = *args.checkout;
    settings.currentOrder = checkout.currentOrder;
    settings.upgradeOrder = checkout.upgradeOrder;
    // An empty id is left as none, so a checkout without an order id makes the page close just as
    // a missing checkout does.
    if (!checkout.orderId.isEmpty())
        settings.orderId = checkout.orderId;
    settings.payUrl = checkout.payUrl;
    // A requested code needs a non-empty address as well. rebuild() relies on this when it
    // dereferences payUrl to draw the code; otherwise the page falls back to the spinner.
    settings.showQrCode = checkout.qrCode && settings.payUrl && !settings.payUrl->isEmpty();
    settings.method = checkout.method;
    settings.amount = checkout.amount;
    settings.expire = checkout.expire;
    // The sum is done in 64 bits, so a large minute count does not overflow an int when it is
    // turned into milliseconds. An expiry of 15 gives nowMs + 900000.
    const qint64 minutes = settings.expire.value_or(kDefaultWindowMinutes);
    settings.deadline = nowMs + minutes * 60 * 1000;
    settings.fromOid = checkout.fromOid;
    return settings;
}

PaymentPendingPage::PaymentPendingPage(PaymentPendingRouteArgs args, QWidget* parent)
    : PageScaffold(formScaffoldFields(), parent),
      settings_(initPaymentPendingPage(args, Clock::nowMs())) {
    setObjectName(QStringLiteral("paymentPendingPage"));
    if (const std::optional<QString> link = remoteConfigValue("payment_inquiry_link")) {
        // The order id is filled in once here; with no order id the placeholder becomes empty. The
        // button for this link stays hidden until checkInquiryLink() has found that it can be
        // opened.
        inquiryLink_ = fillPlaceholders(
            *link, {{QStringLiteral("oid"), settings_.orderId.value_or(QString())}});
    }

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("paymentPendingColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    // rebuild() clears and fills this layout, so it has to be set before rebuild() is handed over
    // for translation below.
    layout_ = buildColumnLayout(column, 0, QMargins(20, 20, 20, 20));
    setFormColumn(this, column);
    showTranslated(this, [this] { rebuild(); });

    if (!inquiryLink_.isEmpty())
        detach(checkInquiryLink());
    if (!settings_.orderId) {
        // Nothing to wait for: the screen goes back once it has been drawn.
        QTimer::singleShot(0, this, [this] { closeScreen(this); });
        return;
    }
    // Dereferencing is sound at this point: orderId is set from a checkout alone, and the check
    // above has already returned when there is none.
    PaymentCheckout checkout = *args.checkout;
    wait_ = new PaymentWait(std::move(checkout), settings_.deadline, userModelOf(this),
                            registry().get<AccessModel>().get(), this);
    // The window runs down even when the checkout gave no expiry, but then the page shows no
    // countdown, so there is nothing to update.
    connect(wait_, &PaymentWait::remainingChanged, this, [this] {
        if (settings_.expire)
            showCountdown();
    });
    detach(awaitSettlement());
}

PaymentPendingPage::~PaymentPendingPage() {
    // The wait ends while the page is still whole: ending it resumes the settlement's waiter,
    // which looks at the page. A child deleted by the base destructor would find only a QWidget.
    delete wait_;
}

QString PaymentPendingPage::statusWord() const {
    return settings_.showQrCode ? QStringLiteral("qr_code") : QStringLiteral("pending");
}

bool PaymentPendingPage::countdownRunning() const {
    return wait_ && wait_->running();
}

// Until the wait has been made, the time left is worked out from the fixed deadline, so a drawing
// made that early still has a value. The result can be negative here; countdownText() shows that
// as zero.
qint64 PaymentPendingPage::remainingMs() const {
    return wait_ ? wait_->remainingMs() : settings_.deadline - Clock::nowMs();
}

// Tries the key for this method first and then the general one: for "usdt" with a QR code,
// "payment_usdt_qr_code_title" and then "payment_qr_code_title". A missing method is spelled
// "null" in the first key.
QString PaymentPendingPage::title() const {
    const QString method = settings_.method.value_or(QStringLiteral("null"));
    const QString word = statusWord();
    return translateFirst(
        {QStringLiteral("payment_") + method + u'_' + word + QStringLiteral("_title"),
         QStringLiteral("payment_") + word + QStringLiteral("_title")});
}

void PaymentPendingPage::paymentPendingTick() {
    if (wait_ && isMounted(this))
        wait_->tick();
}

// Runs for as long as the wait does and turns its answer into what the status screen needs. An
// empty answer means the wait ended without a decision, as when the destructor deletes it, and
// then the page must not be touched.
QCoro::Task<> PaymentPendingPage::awaitSettlement() {
    QPointer<PaymentPendingPage> self(this);
    const std::optional<PaymentSettlement> settlement = co_await wait_->outcome();
    if (!self || !settlement)
        co_return;
    PaymentOutcome outcome;
    switch (*settlement) {
    case PaymentSettlement::Paid:
        outcome.status = QStringLiteral("success");
        break;
    case PaymentSettlement::NotReceived:
        // No status: the status screen says the payment did not arrive.
        outcome.link = self->inquiryLink_;
        break;
    // A closed window leaves an upgrade "pending", while a plain purchase keeps the empty status
    // and is reported like a payment that was not received. Both carry the inquiry link.
    case PaymentSettlement::WindowClosed:
        outcome.link = self->inquiryLink_;
        if (self->settings_.fromOid)
            outcome.status = QStringLiteral("pending");
        break;
    }
    self->settle(outcome);
}

// The outcome is stored before the attempt to leave, so it survives when the page is covered and
// showEvent() can try again later.
void PaymentPendingPage::settle(const PaymentOutcome& outcome) {
    exit_ = outcome;
    leaveForStatus();
}

void PaymentPendingPage::leaveForStatus() {
    if (!exit_ || !isMounted(this))
        return;
    // The status screen takes this screen's place; while another screen covers this one, the
    // move waits until it is on top again.
    Navigator* nav = navigator();
    if (!nav || nav->screens().empty() || nav->screens().back() != this)
        return;
    NavigateOptions options;
    options.replace = true;
    // Taking the value out of exit_ makes the move happen once: a later call, such as a second
    // queued timer, finds it empty and returns.
    options.routeParams = outcomeParams(*std::exchange(exit_, std::nullopt));
    navigateTo(kStatusRoute, this, std::move(options));
}

void PaymentPendingPage::showEvent(QShowEvent* event) {
    PageScaffold::showEvent(event);
    // The move is put off to the event loop, so the navigation does not run inside the show event.
    // leaveForStatus() repeats its checks then, since the page may no longer be on top.
    if (exit_)
        QTimer::singleShot(0, this, [this] { leaveForStatus(); });
}

// Pauses the wait, sends the cancel and then either resumes waiting or stops for good and closes
// the page. The order id and token are copied into locals before the first co_await, so the
// request does not depend on the page staying alive.
QCoro::Task<> PaymentPendingPage::cancelUpgrade() {
    QPointer<PaymentPendingPage> self(this);
    // While the cancel is under way an answer about the order settles nothing.
    if (wait_)
        wait_->setPaused(true);
    // Set before rebuild(), which then draws the cancel button disabled. It is reset on failure
    // alone; after a success it stays set until the page closes, so a redraw behind the message
    // dialog cannot offer the button again.
    cancelling_ = true;
    rebuild();
    const QString fromOid =
        settings_.currentOrder ? settings_.currentOrder->oid.value_or(QString()) : QString();
    const std::optional<User>& user = userModelOf(this)->user();
    const std::optional<QString> token =
        user ? std::optional<QString>(user->token) : std::optional<QString>();
    BusyGuard progress([dialog = showProgressDialog()]() mutable { dialog.close(); });
    std::exception_ptr failure;
    if (const auto accesses = registry().get<AccessModel>()) {
        try {
            co_await accesses->cancelUpgradePayment(fromOid, token);
        } catch (...) {
            // The exception is kept for later because C++ forbids co_await inside a catch handler,
            // and reporting it has to wait for a dialog.
            failure = std::current_exception();
        }
    }
    // Done before the page check, so the progress dialog's guard is dealt with even if the page
    // was destroyed during the request.
    progress.release();
    if (!self)
        co_return;
    if (failure) {
        // The upgrade still stands: the wait goes on, so a payment that arrives is shown.
        self->cancelling_ = false;
        if (self->wait_)
            self->wait_->setPaused(false);
        self->rebuild();
        // Some failures have no message; the page then simply goes back to waiting.
        if (const std::optional<QString> message = storeFailureMessage(failure))
            co_await showFormFailure(QStringLiteral("plan_upgrade_cancel"), *message);
        co_return;
    }
    // The upgrade is gone, so the wait must end before the dialog opens; otherwise a result could
    // move the page to the status screen behind it.
    if (self->wait_)
        self->wait_->stop();
    MessageDialogFields fields;
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("plan_upgrade_cancel"));
        texts.message = translate(QStringLiteral("plan_upgrade_cancel_msg"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("upgradeCancelDialog"));
    co_await showDialog(dialog);
    if (self)
        closeScreen(self);
}

// Learns whether the link can be opened before offering it. On a negative answer the flag stays
// false and the page is drawn without the button.
QCoro::Task<> PaymentPendingPage::checkInquiryLink() {
    QPointer<PaymentPendingPage> self(this);
    const bool usable = co_await canOpenOutside(inquiryLink_);
    if (!self || !usable)
        co_return;
    self->inquiryLinkUsable_ = true;
    self->rebuild();
}

void PaymentPendingPage::copyPaymentAddress() {
    // Copies from the settings and not from the label, whose text may contain invisible break
    // characters that would spoil the address when pasted.
    const QString address = settings_.payUrl.value_or(QString());
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(address);
    showSnackBar(this, translate(QStringLiteral("clipboard_copied"), std::nullopt,
                                 {{QStringLiteral("text"), address}}));
}

// Makes the plain address row act like a button. Other mouse buttons pass through untouched, and a
// release outside the row is swallowed without copying, so a press can be abandoned by dragging
// away.
bool PaymentPendingPage::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::MouseButtonPress;
    if ((press || event->type() == QEvent::MouseButtonRelease) &&
        watched->objectName() == QLatin1String("paymentAddressRow")) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The press is taken so that its release comes here; a release on the row copies.
        if (!press && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
            copyPaymentAddress();
        return true;
    }
    return PageScaffold::eventFilter(watched, event);
}

// Changes the text of the existing label instead of rebuilding the page on each change. The label
// is null when no expiry is shown.
void PaymentPendingPage::showCountdown() {
    if (countdown_)
        countdown_->setText(countdownText(remainingMs()));
}

QWidget* PaymentPendingPage::buildAddressRow() {
    // A press anywhere on the row copies (eventFilter); so does the icon beside the address.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("paymentAddressRow"));
    row->setCursor(Qt::PointingHandCursor);
    row->installEventFilter(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addStretch(1);

    // The address over its underline, 8 apart.
    auto* block = new QWidget;
    // Lets clicks on the address and its underline fall through to the row, where the event filter
    // is installed.
    block->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = buildColumnLayout(block, 8, QMargins(0, 8, 0, 0));
    auto* address = new QLabel;
    address->setObjectName(QStringLiteral("paymentAddress"));
    address->setTextFormat(Qt::PlainText);
    QFont font = address->font();
    font.setPixelSize(14);
    font.setBold(true);
    address->setFont(font);
    address->setStyleSheet(QStringLiteral("color: %1;").arg(hex(pageText())));
    const QString text = settings_.payUrl.value_or(QString());
    // Measured with the label's own bold 14 pixel font, since another font would give a different
    // width.
    if (QFontMetrics(font).horizontalAdvance(text) > kAddressWidth) {
        // A long address breaks anywhere rather than running off the page.
        QString breakable;
        // A zero-width space after each character gives word wrap a place to break, which an
        // address without spaces does not have.
        for (const QChar c : text) {
            breakable += c;
            breakable += QChar(0x200B);
        }
        address->setText(breakable);
        address->setWordWrap(true);
        address->setFixedWidth(kAddressWidth);
    } else {
        address->setText(text);
    }
    column->addWidget(address);
    auto* underline = new QWidget;
    underline->setObjectName(QStringLiteral("paymentAddressUnderline"));
    underline->setAttribute(Qt::WA_StyledBackground);
    underline->setFixedHeight(1);
    underline->setStyleSheet(QStringLiteral("background: %1;").arg(hex(pageText())));
    column->addWidget(underline);
    line->addWidget(block);

    auto* copy = new IconButton(icons::kContentCopy, 20, pageText());
    copy->setObjectName(QStringLiteral("paymentAddressCopy"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setToolTip(translate(QStringLiteral("payment_address_copy")));
    connect(copy, &IconButton::clicked, this, &PaymentPendingPage::copyPaymentAddress);
    line->addWidget(copy, 0, Qt::AlignVCenter);
    line->addStretch(1);
    return row;
}

// Throws away the column's content and builds it again from settings_, cancelling_ and
// inquiryLinkUsable_. State that must survive a redraw belongs in those members, not in the
// widgets.
void PaymentPendingPage::rebuild() {
    if (auto* label = qobject_cast<QLabel*>(titleWidget()))
        label->setText(title());
    // A click on the cancel button reaches this point through cancelUpgrade() while the button is
    // still emitting its signal, so the old widgets have to outlive this call.
    deleteLayoutItemsLater(layout_);
    // The old label is on its way out; clearing the pointer keeps showCountdown() from writing to
    // it, also when no new one is made below.
    countdown_ = nullptr;
    const BrandTheme& brand = currentBrandTheme();
    const bool upgrade = settings_.currentOrder.has_value();
    // A payment alone sits in the middle of the page; the plans of an upgrade start at its top.
    if (!upgrade)
        layout_->addStretch(1);

    auto add = [this](QWidget* view, int above = 0) {
        if (above > 0)
            layout_->addWidget(gap(above));
        layout_->addWidget(view);
    };

    if (upgrade) {
        add(textLabel(translate(QStringLiteral("plan_current")), 18, true, pageText()));
        QLabel* current = textLabel(orderLine(*settings_.currentOrder), 14, false, pageText());
        current->setObjectName(QStringLiteral("currentPlanLine"));
        add(current, 4);
        if (settings_.upgradeOrder) {
            add(textLabel(translate(QStringLiteral("plan_new")), 18, true, pageText()), 16);
            QLabel* next = textLabel(orderLine(*settings_.upgradeOrder), 14, false, pageText());
            next->setObjectName(QStringLiteral("newPlanLine"));
            add(next, 4);
        }
        const BrandPalette& palette = brand.palette();
        ButtonStyle style =
            buildButtonStyle(brand, palette.accent, palette.textOnAccent, {palette.accent, 1.7},
                             {false, 100, 45}, palette.buttonShape);
        style.boldLabel = true;
        auto* cancel = new StyledButton(
            literalButtonText(translate(QStringLiteral("plan_upgrade_cancel"))), style);
        cancel->setObjectName(QStringLiteral("upgradeCancelButton"));
        cancel->setEnabled(!cancelling_);
        // The flag is tested besides disabling the button, so a second click cannot start another
        // cancel while one is running.
        connect(cancel, &StyledButton::clicked, this, [this] {
            if (!cancelling_)
                detach(cancelUpgrade());
        });
        layout_->addWidget(gap(16));
        layout_->addWidget(cancel, 0, Qt::AlignHCenter);
    }

    const QString method = settings_.method.value_or(QStringLiteral("null"));
    const QString prefix = QStringLiteral("payment_") + method + u'_';
    // Looks for a text specific to the display first, then for one shared by the method:
    // "payment_usdt_pending_inst_alert", then "payment_usdt_inst_alert". With neither, the empty
    // fallback makes addInstruction() leave out the text together with the gap above it.
    auto instruction = [&](const char* part) {
        const QString suffix = QStringLiteral("_inst_") + QLatin1String(part);
        return translateFirst(
            {prefix + statusWord() + suffix, QStringLiteral("payment_") + method + suffix},
            QString());
    };
    auto addInstruction = [&](const char* part, Instruction kind, int above) {
        const QString text = instruction(part);
        if (text.isEmpty())
            return;
        add(instructionView(text, kind,
                            QStringLiteral("paymentInstruction_") + QLatin1String(part)),
            above);
    };
    addInstruction("alert", Instruction::Alert, upgrade ? 20 : 0);
    addInstruction("headnote", Instruction::Headnote, 12);

    if (method == QLatin1String("usdt")) {
        if (settings_.amount > 0) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("usdtAmountRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            line->addStretch(1);
            QLabel* amount = textLabel(usdtAmountText(settings_.amount), 34, false, brand.accent());
            amount->setObjectName(QStringLiteral("usdtAmount"));
            // textLabel() turns wrapping on, which between two stretches could squeeze the amount
            // onto several lines. The baseline alignment lets the 34 pixel number and the 20 pixel
            // unit stand on one line.
            amount->setWordWrap(false);
            line->addWidget(amount, 0, Qt::AlignBaseline);
            QLabel* unit = textLabel(QStringLiteral("USDT"), 20, false, fadedPageText());
            unit->setWordWrap(false);
            line->addWidget(unit, 0, Qt::AlignBaseline);
            line->addStretch(1);
            add(row, 12);
        }
        if (settings_.payUrl)
            add(buildAddressRow(), 8);
    }

    if (settings_.showQrCode) {
        QWidget* code = nullptr;
        // An address that cannot be encoded leaves an empty square of the same size and name, so
        // the rest of the page keeps its place.
        if (std::optional<QrMatrix> matrix = encodeQrCode(*settings_.payUrl))
            code = new QrCodeView(std::move(*matrix), kQrSide);
        else
            code = new QWidget;
        code->setObjectName(QStringLiteral("paymentQrCode"));
        code->setFixedSize(kQrSide, kQrSide);
        layout_->addWidget(gap(16));
        layout_->addWidget(code, 0, Qt::AlignHCenter);
    } else {
        auto* spinner = new CircularProgressIndicator(4, brand.accent());
        spinner->setObjectName(QStringLiteral("paymentSpinner"));
        spinner->setFixedSize(kSpinnerSide, kSpinnerSide);
        layout_->addWidget(gap(16));
        layout_->addWidget(spinner, 0, Qt::AlignHCenter);
        QLabel* waiting =
            textLabel(translate(QStringLiteral("payment_pending")), 16, true, pageText());
        waiting->setObjectName(QStringLiteral("paymentPendingText"));
        add(waiting, 16);
    }

    if (settings_.expire) {
        countdown_ = textLabel(countdownText(remainingMs()), 24, false, failureRed());
        countdown_->setObjectName(QStringLiteral("paymentCountdown"));
        add(countdown_, 16);
        QLabel* unit =
            textLabel(translate(QStringLiteral("time_format_hms_unit"), QStringLiteral("HH:MM:SS")),
                      20, false, fadedPageText());
        unit->setObjectName(QStringLiteral("paymentCountdownUnit"));
        add(unit);
    }

    addInstruction("desc", Instruction::Description, 20);
    addInstruction("footnote", Instruction::Footnote, 20);

    if (inquiryLinkUsable_) {
        StyledButton* inquiry = buildPaymentInquiryButton();
        connect(inquiry, &StyledButton::clicked, this, [this] {
            OpenLinkOptions options;
            options.expanded = true;
            options.eventName = QStringLiteral("launch_url_payment_inquiry");
            options.linkContext = this;
            detach(openLinkOrRoute(inquiryLink_, std::move(options)));
        });
        layout_->addWidget(gap(20));
        layout_->addWidget(inquiry, 0, Qt::AlignHCenter);
    }
    // Together with the stretch at the top this centres a plain payment; for an upgrade it is the
    // only one and pushes the content up.
    layout_->addStretch(1);
}

} // namespace tesk
