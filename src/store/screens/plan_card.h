#pragma once

#include "store/plan.h"
#include "store/plan_texts.h"
#include "store/screens/store_tile.h"
#include "ui/async_asset_image.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tesk {

class PlanRibbon;

// The orange of everything VIP.
inline QColor vipOrange() {
    return QColor::fromRgba(0xFFF6814C);
}

// The brand's badge pictures, looked up once for all the cards of a section.
struct PlanBadges {
    AssetPathFuture regular;
    AssetPathFuture vip;
};
PlanBadges loadPlanBadges();

struct PlanCardFields {
    Plan plan;
    bool selected = false;
    bool isVip = false;
    bool storeFlag = false;
    PlanBadges badges;
};

// One selectable plan: its name, price (with the reference price crossed out and the discount),
// length and bonus, devices, traffic, price per unit, a badge and a corner ribbon. A focused
// card shows its texts in black. Its texts follow the language. Each brand draws it in its own
// style.
class PlanCard : public StoreTile {
    Q_OBJECT
public:
    const Plan& plan() const { return fields_.plan; }
    bool isSelected() const { return fields_.selected; }
    void setSelected(bool selected);
    bool isVip() const { return fields_.isVip; }
    // The tier's colour: orange for VIP, else the theme's accent.
    QColor colour() const { return colour_; }
    const PlanCardFacts& facts() const { return facts_; }
    virtual PlanCardStyle cardStyle() const = 0;

    // The width the card asks for (its section's).
    void setPreferredWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    PlanCard(PlanCardFields fields, QWidget* parent);

    // A text of the card, shown only while it has one: "planName", "planPrice",
    // "planReferencePrice", "planDiscount", "planLength", "planStruckDays", "planBonus",
    // "planUnitPrice", "planDevices", "planData".
    QLabel* addText(const char* name, int pixelSize, bool bold, const QColor& colour,
                    bool struck = false);
    void setTextColour(QLabel* label, const QColor& colour);
    // Fills the texts in the current language (at the start and at every change of it).
    void showTexts();
    QWidget* buildBadge(int width, int height);
    // The ribbon band across the top-right corner of the box, in `colour` with `textColour`,
    // for a popular or recommended plan.
    void addRibbon(const QColor& colour, const QColor& textColour, int bandHeight, int fontSize);
    void setRibbonColour(const QColor& colour);
    // The part the card's look is drawn in (inside the space kept for the focus ring).
    QRectF frameRect() const;
    // What the selection changes beyond the border and the text colours.
    virtual void selectionChanged() {}
    // The box the card's texts lie in, and its corners.
    virtual QRectF boxRect() const = 0;
    virtual qreal boxRadius() const = 0;
    QPainterPath boxPath() const;

    void paintEvent(QPaintEvent* event) override;
    virtual void paintCard(QPainter& painter) = 0;
    void focusChanged() override { applyTextColours(); }
    void resizeEvent(QResizeEvent* event) override;

    PlanCardFields fields_;
    PlanCardFacts facts_;
    QColor colour_;

private:
    struct Text {
        QLabel* label;
        QColor colour;
    };
    void applyTextColours();

    QList<Text> texts_;
    PlanRibbon* ribbon_ = nullptr;
    int preferredWidth_ = 388;
};

// The product brand's card: a coloured panel on the left with the badge, the name and the price
// per unit; the price, the length and the limits on the right.
class VelPlanCard : public PlanCard {
    Q_OBJECT
public:
    explicit VelPlanCard(PlanCardFields fields, QWidget* parent = nullptr);
    PlanCardStyle cardStyle() const override { return PlanCardStyle::Vel; }
    // The panel's and the ribbon's colour for the tier and the selection.
    static QColor panelColour(bool isVip, bool selected);

protected:
    void selectionChanged() override;
    QRectF boxRect() const override;
    qreal boxRadius() const override { return 16; }
    void paintCard(QPainter& painter) override;

private:
    QWidget* panel_ = nullptr;
};

// The second brand's card: the texts on the left, the price in a box of the tier's colour, the
// badge on the right.
class TeskPlanCard : public PlanCard {
    Q_OBJECT
public:
    explicit TeskPlanCard(PlanCardFields fields, QWidget* parent = nullptr);
    PlanCardStyle cardStyle() const override { return PlanCardStyle::Tesk; }

protected:
    QRectF boxRect() const override;
    qreal boxRadius() const override { return 12; }
    void paintCard(QPainter& painter) override;

private:
    QWidget* priceBox_ = nullptr;
};

// The card of `plan` in the current brand's style, selected when its id is the selection's.
PlanCard* buildPlanCard(bool isVip, const Plan& plan, const std::optional<Plan>& selectedPlan,
                        bool storeFlag, const PlanBadges& badges, QWidget* parent = nullptr);

} // namespace tesk
