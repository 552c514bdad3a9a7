/*
 * Lets the user pick one of the remotely configured payment methods and returns its id.
 * choosePaymentMethod opens the list in a dialog and waits; tapping a tile only moves the
 * selection, while the pay button emits chosen and closes the dialog with the id, and the close
 * control closes it without one. Arrow keys travel along the tiles and on to the pay button
 * through moveFocusFrom, and back from the button through the event filter. With no methods
 * configured only a message and the close control remain.
 */
#include "store/screens/payment_method_list.h"

#include "core/asset_lookup.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "store/screens/store_button_styles.h"
#include "ui/app_theme.h"
#include "ui/arrow_scroll_view.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QColor kDialogGrey = QColor::fromRgba(0xFFEEEEEE);
constexpr int kTileMargin = 5;
constexpr int kTileBorder = 3;
constexpr int kTileMinimumHeight = 70;

// The check itself does not wait; it is a coroutine because the image builder is handed a task. A
// missing asset gives an empty result instead of a path that cannot be loaded.
QCoro::Task<std::optional<QString>> methodIcon(QString path) {
    co_return assetExists(path) ? std::optional<QString>(path) : std::nullopt;
}

QColor recommendedColour() {
    return QColor::fromRgba(currentBrandTheme().isSecondBrand() ? 0xFFEB363A : 0xFFF76525);
}

QLabel* textLabel(const char* name, int pixelSize, bool bold, const QColor& colour,
                  QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A numbered list (more than one line break followed by a digit) reads from the left.
bool isNumberedList(const QString& text) {
    static const QRegularExpression numberedLine(QStringLiteral("\\n\\d"));
    // Only digits after a line break count: "Intro", "1. A" and "2. B" on three lines give two
    // matches and read as a list, while "1. A" and "2. B" alone give one and do not.
    return text.count(numberedLine) > 1;
}

} // namespace

// Cuts the text at each bar and trims the parts, so "creditcard | other" gives "creditcard" and
// "other". The order is kept, which matters because the first id is preselected; repeated parts
// are kept too.
QStringList paymentMethodIds(const std::optional<QString>& text) {
    QStringList ids;
    if (!text)
        return ids;
    for (const QString& part : text->split(u'|'))
        ids << part.trimmed();
    return ids;
}

QString paymentMethodIconPath(const QString& method) {
    // Every id doubles as its image's file name except "creditcard", whose image is card.png.
    const QString name = method == QLatin1String("creditcard") ? QStringLiteral("card") : method;
    return QStringLiteral("assets/images/themes/velmora/") + name + QStringLiteral(".png");
}

// --- PaymentMethodTile ------------------------------------------------------------------------

PaymentMethodTile::PaymentMethodTile(const QString& method, bool recommended, QWidget* parent)
    : StoreTile(parent), method_(method), recommended_(recommended) {
    setObjectName(QStringLiteral("paymentMethodTile"));
    // The margin is part of the widget, so the least height is 70 + 2 * 5 = 80.
    setMinimumHeight(kTileMinimumHeight + 2 * kTileMargin);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    // Content starts inside margin and border: 5 + 3 = 8 at top and bottom, and 8 + 3 + 20 = 31 at
    // the sides.
    const int inside = kTileMargin + kTileBorder;
    layout->setContentsMargins(inside + 3 + 20, inside, inside + 3 + 20, inside);
    layout->setSpacing(20);

    AsyncAssetImageOptions options;
    options.width = 38;
    options.fallback =
        new MaterialIconView(icons::kPayment, 38, storeBrandColour(currentBrandTheme()));
    options.fallback->setObjectName(QStringLiteral("paymentMethodFallback"));
    icon_ = buildAsyncAssetImage(methodIcon(paymentMethodIconPath(method_)), options);
    icon_->setParent(this);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    name_ = textLabel("paymentMethodName", 16, true, Qt::black, this);
    // The text key is built from the id, so a newly configured method also needs a matching
    // "payment_method_" translation.
    showTranslation(name_, QStringLiteral("payment_method_") + method_);
    column->addWidget(name_);
    if (recommended_) {
        recommendedLabel_ =
            textLabel("paymentMethodRecommended", 16, false, recommendedColour(), this);
        showTranslation(recommendedLabel_, QStringLiteral("recommended"));
        column->addWidget(recommendedLabel_);
    }
    column->addStretch(1);
    layout->addLayout(column);
}

void PaymentMethodTile::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void PaymentMethodTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the border is added to the inset to keep the whole
    // stroke within the margin.
    const qreal half = kTileBorder / 2.0;
    const QRectF pill = QRectF(rect()).adjusted(kTileMargin + half, kTileMargin + half,
                                                -kTileMargin - half, -kTileMargin - half);
    // A tile 80 high has a pill of 80 - 2 * 6.5 = 67 and a radius of 33.5, which makes fully round
    // ends; the limit of 70 matters only for pills higher than 140.
    const qreal radius = std::min<qreal>(70, pill.height() / 2);
    QPainterPath path;
    path.addRoundedRect(pill, radius, radius);
    painter.fillPath(path, Qt::white);
    // The press shade wins over the focus shade, so the two are not laid on top of each other.
    if (isPressed())
        painter.fillPath(path, QColor(0, 0, 0, 0x1F));
    else if (hasFocus())
        painter.fillPath(path, QColor(0, 0, 0, 0x14));
    // An unselected tile still gets its border, in white, so selecting it changes the colour but
    // not the shape.
    painter.setPen(QPen(selected_ ? currentBrandTheme().accent() : QColor(Qt::white), kTileBorder));
    painter.drawPath(path);
}

// --- PaymentMethodList ------------------------------------------------------------------------

PaymentMethodList::PaymentMethodList(QWidget* parent)
    : QWidget(parent), methods_(paymentMethodIds(remoteConfigValue("payment_methods"))),
      recommendedMethods_(paymentMethodIds(remoteConfigValue("rec_payment_methods"))) {
    setObjectName(QStringLiteral("paymentMethodList"));
    // The first method is selected from the start, so whenever the pay button exists there is an
    // id to pay with.
    if (!methods_.isEmpty())
        selectedMethod_ = methods_.first();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("paymentMethodColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title_ = textLabel("paymentMethodTitle", 26, true, currentAppTheme().primary, column);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter);
    // Clear of the close control in the corner.
    title_->setContentsMargins(24, 0, 24, 0);
    showTranslation(title_, QStringLiteral("payment_method_title"));
    layout->addWidget(title_);
    layout->addSpacing(10);

    const bool empty = methods_.isEmpty();
    message_ = textLabel("paymentMethodMessage", empty ? 18 : 16, empty, Qt::black, column);
    message_->setWordWrap(true);
    showTranslated(message_, [this, empty] {
        const QString text = translate(empty ? QStringLiteral("payment_method_empty")
                                             : QStringLiteral("payment_method_desc"));
        message_->setText(text);
        // Judged anew for each text set, since one translation may be a numbered list and another
        // not; the empty-list message stays centred.
        message_->setAlignment(!empty && isNumberedList(text) ? Qt::AlignLeft : Qt::AlignHCenter);
    });
    layout->addWidget(message_);

    if (!empty) {
        auto* wrap = new QWidget(column);
        wrap->setObjectName(QStringLiteral("paymentMethodTiles"));
        auto* flow = new FlowLayout(6, wrap);
        flow->setContentsMargins(8, 8, 8, 8);
        for (const QString& method : methods_) {
            auto* tile = new PaymentMethodTile(method, recommendedMethods_.contains(method), wrap);
            tile->setSelected(method == selectedMethod_);
            connect(tile, &PaymentMethodTile::tapped, this,
                    [this, tile] { selectMethod(tile->method()); });
            connect(tile, &PaymentMethodTile::moveFocus, this,
                    [this, tile](int step) { moveFocusFrom(tile, step); });
            flow->addWidget(tile);
            tiles_.push_back(tile);
        }
        layout->addWidget(wrap);
        layout->addSpacing(30);

        pay_ = new StyledButton(QString(), payButtonStyle(currentBrandTheme()), column);
        pay_->setObjectName(QStringLiteral("paymentMethodPay"));
        showTranslation(pay_, QStringLiteral("plan_pay"));
        connect(pay_, &StyledButton::clicked, this, [this] { pay(); });
        // The tiles report arrow keys through moveFocus; for the button they are caught in
        // eventFilter instead.
        pay_->installEventFilter(this);
        layout->addWidget(pay_, 0, Qt::AlignHCenter);
    }

    scroll_ = new ArrowScrollView(QMargins(20, 20, 20, 20), column, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // Belongs to no layout: it floats over the scroll view, so resizeEvent has to place it and
    // raise() keeps it on top.
    close_ = new IconButton(icons::kCloseOutlined, 30, Qt::black, this);
    close_->setObjectName(QStringLiteral("paymentMethodClose"));
    close_->setPaddingAround(10);
    showTranslated(close_, [this] {
        close_->setToolTip(translate(QStringLiteral("close")));
        close_->setAccessibleName(translate(QStringLiteral("close")));
    });
    connect(close_, &IconButton::clicked, this, [this] { closeDialogOf(this, std::nullopt); });
    close_->raise();
}

void PaymentMethodList::selectMethod(const QString& method) {
    selectedMethod_ = method;
    // Goes through all tiles, which clears the old mark and sets the new one in the same pass.
    for (PaymentMethodTile* tile : tiles_)
        tile->setSelected(tile->method() == method);
}

void PaymentMethodList::pay() {
    // Copied first, so the dialog's result equals the emitted id even if a receiver changes the
    // selection.
    const QString method = selectedMethod_;
    emit chosen(method);
    closeDialogOf(this, QVariant(method));
}

void PaymentMethodList::moveFocusFrom(QWidget* from, int step) {
    // The stops are the tiles in order, then the pay button if there is one. With three tiles, a
    // step of 1 from the last reaches the button at index 3, and a step of -1 from the first goes
    // nowhere, as there is no wrapping.
    QList<QWidget*> stops(tiles_.begin(), tiles_.end());
    if (pay_)
        stops.push_back(pay_);
    const qsizetype at = stops.indexOf(from);
    if (at < 0)
        return;
    const qsizetype next = at + step;
    if (next >= 0 && next < stops.size())
        stops.at(next)->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

int PaymentMethodList::heightForWidth(int width) const {
    // The scroll view fills this widget without margins, so its measurements serve for the whole
    // list.
    return scroll_->heightForWidth(width);
}

QSize PaymentMethodList::sizeHint() const {
    return scroll_->sizeHint();
}

void PaymentMethodList::paintEvent(QPaintEvent*) {
    paintRoundedCard(this, kDialogGrey);
}

void PaymentMethodList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the control in the top right corner at every width.
    close_->move(width() - close_->width(), 0);
    close_->raise();
}

bool PaymentMethodList::eventFilter(QObject* watched, QEvent* event) {
    // Keyboard navigation stays on the methods: from the pay button the arrows lead back to
    // the last one.
    if (watched == pay_ && event->type() == QEvent::KeyPress && !tiles_.isEmpty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Left) {
            tiles_.last()->setFocus(Qt::BacktabFocusReason);
            // Up and Left are consumed here; other keys pass on, so the button can still be
            // pressed from the keyboard.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QString>> choosePaymentMethod() {
    if (!dialogHost())
        co_return std::nullopt;
    const DialogResult result = co_await showDialog(new PaymentMethodList);
    // Only pay closes with a string; closing by the corner control gives an empty result, which
    // callers receive as nullopt, the same as when there is no dialog host.
    if (result && result->typeId() == QMetaType::QString)
        co_return result->toString();
    co_return std::nullopt;
}

} // namespace tesk
