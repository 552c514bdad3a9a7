#pragma once

#include <QString>
#include <QWidget>

class QColor;
class QLabel;

namespace tesk {

class IconButton;

// How many devices above a plan's own the configuration lets a checkout add
// ("max_extra_devices", 20 without it); never below none.
int maxExtraDevicesSetting();

// The device count of a checkout, as the store and the upgrade screens show it: "Device" or
// "Devices", a minus, the count and a plus. The count itself is the screen's: the stepper asks
// for a step and shows what it is handed.
class DeviceStepper : public QWidget {
    Q_OBJECT
public:
    // `namePrefix` starts the object names of its parts ("" gives "deviceMinus", "upgrade"
    // gives "upgradeDeviceMinus").
    DeviceStepper(const QString& namePrefix, const QColor& accent, const QColor& countColour,
                  QWidget* parent = nullptr);

    // Shows `count` between `own` and `own` plus `maxExtra`; `busy` turns both steps off.
    void showCount(qint64 count, qint64 own, int maxExtra, bool busy = false);

    QLabel* label() const { return label_; }
    QLabel* countLabel() const { return count_; }
    IconButton* minusButton() const { return minus_; }
    IconButton* plusButton() const { return plus_; }

signals:
    void stepRequested(int step);

private:
    QLabel* label_ = nullptr;
    QLabel* count_ = nullptr;
    IconButton* minus_ = nullptr;
    IconButton* plus_ = nullptr;
};

} // namespace tesk
