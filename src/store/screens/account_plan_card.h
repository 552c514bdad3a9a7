#pragma once

#include <QString>
#include <QWidget>

#include <chrono>

class QLabel;
class QTimer;

namespace tesk {

class MaterialIconView;
class StyledButton;

struct AccountPlanCardTiming {
    // The step of the watch over the plan's last hour.
    std::chrono::milliseconds watch{60000};
};
// The process's timings (a registry value: a reset registry starts from the defaults).
AccountPlanCardTiming& accountPlanCardTiming();

// The two cards of the my-account screen between the account details and the plan list. The left
// one shows when the plan ends or how much traffic is left, flipped by a press; whichever of the
// two ran out comes to the front by itself and shows in red. During the plan's last hour a watch
// turns the end red once the hour is used up. The right one shows the user's points and replaces
// the screen by the share screen. Both follow every change of the user model, the brand and the
// language.
class AccountPlanCard : public QWidget {
    Q_OBJECT
public:
    explicit AccountPlanCard(QWidget* parent = nullptr);
    ~AccountPlanCard() override;

    bool timeOver() const { return timeOver_; }
    bool dataOver() const { return dataOver_; }
    // The left card shows the traffic.
    bool showDataLeft() const { return showDataLeft_; }
    qint64 points() const { return points_; }
    std::chrono::milliseconds remaining() const { return remaining_; }
    bool watchActive() const;

    StyledButton* planButton() const { return planFace_.button; }
    StyledButton* pointsButton() const { return pointsFace_.button; }
    QLabel* planLabel() const { return planFace_.label; }
    QLabel* planValue() const { return planFace_.value; }
    QLabel* pointsLabel() const { return pointsFace_.label; }
    QLabel* pointsValue() const { return pointsFace_.value; }
    MaterialIconView* planIcon() const { return planFace_.icon; }
    MaterialIconView* pointsIcon() const { return pointsFace_.icon; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Face {
        StyledButton* button = nullptr;
        MaterialIconView* icon = nullptr;
        QLabel* label = nullptr;
        QLabel* value = nullptr;
    };
    Face buildFace(const char* name);
    // Reads the user model again (at the start and at every change).
    void recompute();
    void watchTick();
    void toggleFace();
    void applyBrand();
    void showFaces();

    QTimer* watch_;
    std::chrono::milliseconds remaining_{0};
    QString trafficLeft_;
    bool timeOver_ = false;
    bool dataOver_ = false;
    bool showDataLeft_ = false;
    qint64 points_ = 0;
    Face planFace_;
    Face pointsFace_;
};

} // namespace tesk
