/*
 * Draws the selectable plan cards in two brand styles, with an optional ribbon across the corner.
 * The base class keeps the labels with their normal colours, fills them by object name, works out
 * the size and paints in a fixed order; each style builds its own layout and supplies the box and
 * the background. A derived constructor adds its texts first, then the ribbon, and only then
 * starts the translated filling, which needs both. Selection and focus change colours only, so
 * neither asks for a new layout.
 */
#include "store/screens/plan_card.h"

#include "store/screens/store_button_styles.h"
#include "ui/brand_theme.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tesk {
namespace {

// Room around the card's look for the focus ring.
constexpr int kFocusMargin = 3;
constexpr qreal kFocusRingWidth = 2;

const QColor kCream = QColor::fromRgba(0xFFF9F8F3);
const QColor kRuleGrey = QColor::fromRgba(0xFFBDBDBD);
const QColor kMutedGrey = QColor::fromRgba(0xFF757575);
const QColor kVelUnselectedBox = QColor::fromRgba(0xFFDFDFDF);
const QColor kTeskRibbonRed = QColor::fromRgba(0xFFEB363A);
const QColor kDiscountRed = QColor::fromRgba(0xFFF44336);
const QColor kPaleGrey = QColor::fromRgba(0xFFE0E0E0);

// The layout comes back without an owner; addLayout() in the card constructors hands it to a
// column.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The band across the top-right corner of a card's box: it lies over the card's texts and lets
// presses through to the card.
class PlanRibbon : public QWidget {
public:
    PlanRibbon(const QColor& colour, const QColor& textColour, int bandHeight, int fontSize,
               qreal boxRadius, QWidget* parent)
        : QWidget(parent), colour_(colour), textColour_(textColour), bandHeight_(bandHeight),
          boxRadius_(boxRadius) {
        setObjectName(QStringLiteral("planRibbon"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont ribbonFont = font();
        // The size must be set in pixels: a font sized in points reports a pixelSize() of -1, and
        // the shrinking loop in paintEvent() would never run.
        ribbonFont.setPixelSize(fontSize);
        ribbonFont.setBold(true);
        setFont(ribbonFont);
    }

    // The accessible name is the only store of the text, so what is drawn and what a screen reader
    // is given cannot differ.
    QString text() const { return accessibleName(); }
    void setText(const QString& text) {
        setAccessibleName(text);
        update();
    }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The widget is laid over the whole box, so clipping to the same radius makes the band
        // follow the card's rounded corner.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), boxRadius_, boxRadius_);
        painter.setClipPath(clip);
        // The band's middle line meets the top edge and the right edge 64 from the corner, so
        // that its ends just reach both.
        constexpr qreal kBandLength = 90;
        // The middle line runs from (width - 64, 0) to (width, 64), which is 64 * sqrt(2), about
        // 90.5 long, and its midpoint is 32 from both edges.
        constexpr qreal kFromCorner = 32;
        // From here on the origin is the band's centre and x runs along the band, down to the
        // right.
        painter.translate(width() - kFromCorner, kFromCorner);
        painter.rotate(45);
        const QRectF band(-kBandLength / 2, -bandHeight_ / 2.0, kBandLength, bandHeight_);
        // Drawn on past both edges, so that the box cuts its ends off square with them.
        const qreal reach = kFromCorner * M_SQRT2 + bandHeight_;
        painter.fillRect(band.adjusted(-reach, 0, reach, 0), colour_);
        painter.setPen(textColour_);
        // Towards the corner the band is shorter: a long text takes a smaller size to fit.
        QFont shown = font();
        // The edges cut the band at 45 degrees, so its upper side loses half the band's height at
        // each end: a band 19 high leaves 90 - 19 = 71 for the text. The loop stops at 7 pixels
        // even if the text is still wider. It works on a copy of the font, so a shorter text later
        // gets the full size back.
        const qreal room = kBandLength - bandHeight_;
        while (shown.pixelSize() > 7 && QFontMetricsF(shown).horizontalAdvance(text()) > room)
            shown.setPixelSize(shown.pixelSize() - 1);
        painter.setFont(shown);
        painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    QColor colour_;
    QColor textColour_;
    int bandHeight_;
    qreal boxRadius_;
};

PlanBadges loadPlanBadges() {
    return {assetPathFuture(regularBadgeImage()), assetPathFuture(vipBadgeImage())};
}

// --- PlanCard ---------------------------------------------------------------------------------

PlanCard::PlanCard(PlanCardFields fields, QWidget* parent)
    : StoreTile(parent), fields_(std::move(fields)),
      facts_(planCardFacts(fields_.plan, fields_.storeFlag)),
      colour_(fields_.isVip ? vipOrange() : currentBrandTheme().accent()) {
    // facts_ and colour_ are initialised from fields_, not from the moved-from parameter, so
    // fields_ has to stay declared before them.
    setObjectName(QStringLiteral("planCard"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Creates a label and registers it with its normal colour. The name must be one that showTexts()
// passes, or the label is never filled.
QLabel* PlanCard::addText(const char* name, int pixelSize, bool bold, const QColor& colour,
                          bool struck) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QFont textFont = label->font();
    textFont.setPixelSize(pixelSize);
    textFont.setBold(bold);
    textFont.setStrikeOut(struck);
    label->setFont(textFont);
    texts_.push_back({label, colour});
    setTextColour(label, colour);
    return label;
}

// Stores the colour even while the focused card shows black, so that applyTextColours() can bring
// it back when the focus leaves.
void PlanCard::setTextColour(QLabel* label, const QColor& colour) {
    for (Text& text : texts_) {
        if (text.label == label)
            text.colour = colour;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hasFocus() ? QColor(Qt::black) : colour);
    label->setPalette(palette);
}

void PlanCard::applyTextColours() {
    for (const Text& text : texts_) {
        QPalette palette = text.label->palette();
        palette.setColor(QPalette::WindowText, hasFocus() ? QColor(Qt::black) : text.colour);
        text.label->setPalette(palette);
    }
}

// Calls cardStyle(), which is pure virtual here, so it must not run from PlanCard's own
// constructor. The derived constructors start it instead, as their last step.
void PlanCard::showTexts() {
    const PlanCardTexts texts = planCardTexts(fields_.plan, fields_.storeFlag, cardStyle());
    const auto show = [this](const char* name, const std::optional<QString>& text) {
        // A missing text hides its label as well as emptying it, so the layout closes the gap.
        for (const Text& entry : texts_) {
            if (entry.label->objectName() == QLatin1String(name)) {
                entry.label->setText(text.value_or(QString()));
                entry.label->setVisible(text.has_value());
            }
        }
    };
    show("planName", texts.name);
    show("planPrice", texts.price);
    show("planReferencePrice", texts.referencePrice);
    show("planDiscount", texts.discount);
    show("planLength", texts.length);
    show("planStruckDays", texts.struckDays);
    show("planBonus", texts.bonus);
    show("planUnitPrice", texts.unitPrice);
    show("planDevices", texts.devices);
    show("planData", texts.data);
    if (ribbon_)
        ribbon_->setText(texts.ribbon.value_or(QString()));
    // New texts can change the wrapping and so the height; the surrounding layout has to ask for
    // the size again.
    updateGeometry();
}

QWidget* PlanCard::buildBadge(int width, int height) {
    QWidget* fallback = fields_.isVip ? new MaterialIconView(icons::kBadgeVip, 28, vipOrange())
                                      : new MaterialIconView(icons::kBadgeRegular, 28,
                                                             storeBrandColour(currentBrandTheme()));
    fallback->setObjectName(QStringLiteral("planBadgeFallback"));
    AsyncAssetImageOptions options;
    options.fallback = fallback;
    options.width = width;
    options.height = height;
    AsyncAssetImage* badge =
        buildAsyncAssetImage(fields_.isVip ? fields_.badges.vip : fields_.badges.regular, options);
    badge->setObjectName(QStringLiteral("planBadge"));
    badge->setParent(this);
    return badge;
}

// Leaves ribbon_ null for a plan without a ribbon, which is why its other uses test it. Since
// boxRadius() is virtual, this belongs in a derived constructor, after the other children, so that
// raise() puts the ribbon above them.
void PlanCard::addRibbon(const QColor& colour, const QColor& textColour, int bandHeight,
                         int fontSize) {
    if (!facts_.ribbonShown)
        return;
    ribbon_ = new PlanRibbon(colour, textColour, bandHeight, fontSize, boxRadius(), this);
    ribbon_->raise();
}

void PlanCard::setRibbonColour(const QColor& colour) {
    if (ribbon_)
        ribbon_->setColour(colour);
}

// A card 388 wide has a frame 382 wide, starting at x = 3.
QRectF PlanCard::frameRect() const {
    return QRectF(rect()).adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -kFocusMargin);
}

QPainterPath PlanCard::boxPath() const {
    QPainterPath path;
    path.addRoundedRect(boxRect(), boxRadius(), boxRadius());
    return path;
}

void PlanCard::setSelected(bool selected) {
    if (fields_.selected == selected)
        return;
    // Must be set before selectionChanged(), whose override reads isSelected() to choose the
    // ribbon's colour.
    fields_.selected = selected;
    selectionChanged();
    update();
}

// Zero and negative widths are ignored and the last good one stays, 388 at first. An unchanged
// width asks for no new layout.
void PlanCard::setPreferredWidth(int width) {
    if (width == preferredWidth_ || width <= 0)
        return;
    preferredWidth_ = width;
    updateGeometry();
}

// The height depends on the width because the name and the bonus wrap. The result never falls
// below the layout's minimum: the price box of 100 with margins of 13 above and below keeps a
// TeskPlanCard at 126 or more.
int PlanCard::heightForWidth(int width) const {
    const QLayout* own = layout();
    if (!own)
        return QWidget::heightForWidth(width);
    const int height =
        own->hasHeightForWidth() ? own->totalHeightForWidth(width) : own->totalSizeHint().height();
    return std::max(height, own->totalMinimumSize().height());
}

QSize PlanCard::sizeHint() const {
    return {preferredWidth_, heightForWidth(preferredWidth_)};
}

QSize PlanCard::minimumSizeHint() const {
    const QLayout* own = layout();
    return own ? own->totalMinimumSize() : QWidget::minimumSizeHint();
}

void PlanCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ribbon_) {
        // The ribbon is in no layout, so this is the only place that gives it a position and size.
        ribbon_->setGeometry(boxRect().toAlignedRect());
        ribbon_->raise();
    }
}

// The card's look comes first, then the tint over it, then the focus ring. The labels are child
// widgets and paint later, so the tint does not dim them. A pressed card that is also hovered gets
// only the darker tint.
void PlanCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCard(painter);
    const QPainterPath box = boxPath();
    if (isPressed())
        painter.fillPath(box, QColor(0, 0, 0, 0x1F));
    else if (isHovered())
        painter.fillPath(box, QColor(0, 0, 0, 0x0A));
    if (hasFocus()) {
        // The pen is centred on its path, so moving in by half its width keeps the whole ring
        // inside the widget. It covers the outer 2 pixels of the 3-pixel margin and leaves 1 pixel
        // free before the frame.
        const qreal inset = kFocusRingWidth / 2;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const qreal radius = boxRadius() + kFocusMargin;
        painter.setPen(QPen(currentBrandTheme().textColour(), kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, radius, radius);
    }
}

// --- VelPlanCard ------------------------------------------------------------------------------

namespace {

// Equals the box's radius of 16 plus the inset of 4, so the frame's and the box's corners share a
// centre. Change the three together.
constexpr qreal kVelFrameRadius = 20;
constexpr qreal kVelBoxInset = 4;
// Has to stay below the inset: 3 of its 4 pixels are border, and the last is the gap between
// border and box.
constexpr qreal kVelBorder = 3;
constexpr int kVelMinimumBox = 100;

} // namespace

QColor VelPlanCard::panelColour(bool isVip, bool selected) {
    if (isVip)
        return QColor::fromRgba(selected ? 0xFFF67E46 : 0xFFD86230);
    return QColor::fromRgba(selected ? 0xFF0FD87D : 0xFF0EAE65);
}

VelPlanCard::VelPlanCard(PlanCardFields fields, QWidget* parent)
    : PlanCard(std::move(fields), parent) {
    // 3 + 4 = 7, the same distance at which boxRect() starts, so the children exactly fill the
    // painted box.
    const int inside = kFocusMargin + int(kVelBoxInset);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(inside, inside, inside, inside);
    layout->setSpacing(0);

    // Only holds the texts and the badge. Its colour is painted by paintCard(), which can clip it
    // to the box's rounded corners.
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("planPanel"));
    panel_->setMinimumWidth(150);
    panel_->setMinimumHeight(kVelMinimumBox);
    auto* left = new QVBoxLayout(panel_);
    left->setContentsMargins(8, 8, 8, 8);
    left->setSpacing(2);
    left->addStretch(1);
    left->addWidget(buildBadge(54, 40), 0, Qt::AlignHCenter);
    QLabel* name = addText("planName", 12, true, Qt::white);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignHCenter);
    left->addWidget(name);
    QLabel* unitPrice = addText("planUnitPrice", 10, false, Qt::white);
    unitPrice->setAlignment(Qt::AlignHCenter);
    left->addWidget(unitPrice);
    left->addStretch(1);
    // The panel and the details share the width 3 to 5. At the default 388 the box is 374 wide and
    // three eighths of it is 140, so the panel's minimum of 150 applies instead.
    layout->addWidget(panel_, 3);

    auto* details = new QWidget(this);
    details->setObjectName(QStringLiteral("planDetails"));
    auto* right = new QVBoxLayout(details);
    // The right-hand margin keeps the top line clear of the ribbon.
    right->setContentsMargins(12, 8, 12, 8);
    right->setSpacing(3);
    auto* prices = row(6);
    prices->setContentsMargins(0, 0, 56, 0);
    prices->addWidget(addText("planPrice", 18, true, colour_), 0, Qt::AlignBottom);
    prices->addStretch(1);
    QLabel* reference = addText("planReferencePrice", 11, false, kMutedGrey, true);
    reference->setAlignment(Qt::AlignRight);
    prices->addWidget(reference, 0, Qt::AlignBottom);
    right->addLayout(prices);
    right->addWidget(addText("planDiscount", 12, false, kDiscountRed));
    auto* rule = new QFrame(details);
    rule->setObjectName(QStringLiteral("planRule"));
    rule->setFixedHeight(2);
    rule->setMaximumWidth(250);
    // The rule is a bare filled strip: without this the Window colour set below would not be
    // painted.
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, kRuleGrey);
    rule->setPalette(rulePalette);
    right->addWidget(rule);
    auto* length = row(6);
    // Shared baselines line up the 16, 11 and 12 pixel texts; the bonus takes the rest of the row
    // and wraps in it.
    length->addWidget(addText("planLength", 16, true, Qt::black), 0, Qt::AlignBaseline);
    length->addWidget(addText("planStruckDays", 11, false, kMutedGrey, true), 0, Qt::AlignBaseline);
    QLabel* bonus = addText("planBonus", 12, false, Qt::black);
    bonus->setWordWrap(true);
    length->addWidget(bonus, 1, Qt::AlignBaseline);
    right->addLayout(length);
    auto* limits = row(12);
    limits->addWidget(addText("planDevices", 11, false, Qt::black));
    limits->addWidget(addText("planData", 11, false, Qt::black));
    limits->addStretch(1);
    right->addLayout(limits);
    layout->addWidget(details, 5);

    // Has to precede showTranslated(), whose first run also gives the ribbon its text.
    addRibbon(panelColour(isVip(), isSelected()), Qt::white, 19, 10);
    showTranslated(this, [this] { showTexts(); });
}

// Only the ribbon needs telling, being a widget of its own. The panel's colour is painted by the
// card, which setSelected() repaints next.
void VelPlanCard::selectionChanged() {
    setRibbonColour(panelColour(isVip(), isSelected()));
}

QRectF VelPlanCard::boxRect() const {
    return frameRect().adjusted(kVelBoxInset, kVelBoxInset, -kVelBoxInset, -kVelBoxInset);
}

void VelPlanCard::paintCard(QPainter& painter) {
    if (isSelected()) {
        // The stroke is centred on its path: moving in by 1.5 and taking 1.5 off the radius keeps
        // the 3-pixel border within the frame, with an outer radius of 20.
        const qreal half = kVelBorder / 2;
        painter.setPen(QPen(colour_, kVelBorder));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frameRect().adjusted(half, half, -half, -half),
                                kVelFrameRadius - half, kVelFrameRadius - half);
    }
    const QPainterPath box = boxPath();
    painter.fillPath(box, isSelected() ? QColor(Qt::white) : kVelUnselectedBox);
    // The clip must not outlast the panel: the focus ring drawn afterwards lies outside the box
    // and would be cut away.
    painter.save();
    painter.setClipPath(box);
    const QRectF area = boxRect();
    // QRect::right() is x + width - 1, hence the + 1. A panel at x = 7 and 150 wide gives 156 + 1
    // - 7 = 150, so the colour ends exactly where the details begin.
    painter.fillRect(QRectF(area.left(), area.top(), panel_->geometry().right() + 1 - area.left(),
                            area.height()),
                     panelColour(isVip(), isSelected()));
    painter.restore();
}

// --- TeskPlanCard -----------------------------------------------------------------------------

namespace {

constexpr qreal kTeskBorder = 4;

} // namespace

TeskPlanCard::TeskPlanCard(PlanCardFields fields, QWidget* parent)
    : PlanCard(std::move(fields), parent) {
    // The border is drawn inside the box here, so the texts must clear it too: with 3 + 4 = 7 the
    // margins become 17 on the left, 13 above and below and 11 on the right.
    const int inside = kFocusMargin + int(kTeskBorder);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(inside + 10, inside + 6, inside + 4, inside + 6);
    layout->setSpacing(10);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    left->addStretch(1);
    QLabel* name = addText("planName", 16, true, colour_);
    name->setWordWrap(true);
    left->addWidget(name);
    auto* limits = row(10);
    limits->addWidget(addText("planDevices", 11, false, Qt::black));
    limits->addWidget(addText("planData", 11, false, Qt::black));
    limits->addStretch(1);
    left->addLayout(limits);
    auto* length = row(6);
    length->addWidget(addText("planLength", 16, true, colour_), 0, Qt::AlignBaseline);
    length->addWidget(addText("planStruckDays", 12, false, kMutedGrey, true), 0, Qt::AlignBaseline);
    length->addWidget(addText("planUnitPrice", 12, false, colour_), 0, Qt::AlignBaseline);
    length->addStretch(1);
    left->addLayout(length);
    QLabel* bonus = addText("planBonus", 12, false, kMutedGrey);
    bonus->setWordWrap(true);
    left->addWidget(bonus);
    left->addStretch(1);
    // The texts take all the spare width; the price box and the badge get no stretch.
    layout->addLayout(left, 1);

    // A bare container like the other card's panel: paintCard() draws the coloured box behind it
    // from its geometry.
    priceBox_ = new QWidget(this);
    priceBox_->setObjectName(QStringLiteral("planPriceBox"));
    priceBox_->setMinimumWidth(70);
    priceBox_->setFixedHeight(100);
    auto* prices = new QVBoxLayout(priceBox_);
    prices->setContentsMargins(4, 6, 4, 6);
    prices->setSpacing(2);
    prices->addStretch(1);
    // A braced list is evaluated from left to right, so the labels are created and stacked as
    // price, reference price, discount.
    for (QLabel* label : {addText("planPrice", 18, true, Qt::white),
                          addText("planReferencePrice", 12, false, kPaleGrey, true),
                          addText("planDiscount", 14, true, Qt::white)}) {
        label->setAlignment(Qt::AlignHCenter);
        prices->addWidget(label);
    }
    prices->addStretch(1);
    layout->addWidget(priceBox_, 0, Qt::AlignVCenter);
    layout->addWidget(buildBadge(64, 56), 0, Qt::AlignVCenter);

    // This ribbon keeps its red whether or not the card is selected, so the card needs no
    // selectionChanged() of its own.
    addRibbon(kTeskRibbonRed, kCream, 22, 11);
    showTranslated(this, [this] { showTexts(); });
}

QRectF TeskPlanCard::boxRect() const {
    return frameRect();
}

void TeskPlanCard::paintCard(QPainter& painter) {
    // Moving in by 2 keeps the 4-pixel border inside the frame, with a path radius of 12 - 2 = 10.
    // Unselected, the border is drawn in the fill's own cream, so the card keeps its size and only
    // the colour changes on selection.
    const qreal half = kTeskBorder / 2;
    painter.setPen(QPen(isSelected() ? colour_ : kCream, kTeskBorder));
    painter.setBrush(kCream);
    painter.drawRoundedRect(frameRect().adjusted(half, half, -half, -half), boxRadius() - half,
                            boxRadius() - half);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawRoundedRect(QRectF(priceBox_->geometry()), 8, 8);
}

// --- buildPlanCard ----------------------------------------------------------------------------

PlanCard* buildPlanCard(bool isVip, const Plan& plan, const std::optional<Plan>& selectedPlan,
                        bool storeFlag, const PlanBadges& badges, QWidget* parent) {
    PlanCardFields fields;
    fields.plan = plan;
    // Compares ids, not whole plans, and without a selection no card is selected.
    fields.selected = selectedPlan.has_value() && selectedPlan->id == plan.id;
    fields.isVip = isVip;
    fields.storeFlag = storeFlag;
    fields.badges = badges;
    // The brand is read when the card is built, so an existing card keeps its style.
    if (currentBrandTheme().isSecondBrand())
        return new TeskPlanCard(std::move(fields), parent);
    return new VelPlanCard(std::move(fields), parent);
}

} // namespace tesk
