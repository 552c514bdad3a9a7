/*
 * Shows a device count between two step buttons, without owning the number. A press only emits
 * stepRequested() with -1 or 1; the owner works out the new count and passes it back through
 * showCount(), which also decides which buttons may be pressed next.
 */
#include "store/screens/device_stepper.h"

#include "core/localisation.h"
#include "core/remote_switches.h"
#include "ui/icon_button.h"
#include "ui/icons.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace tesk {
namespace {

constexpr int kDefaultMaxExtraDevices = 20;

QLabel* stepperLabel(int size, bool bold, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The colour is written with its alpha, so a translucent accent stays translucent in the style
    // sheet.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(colour.name(QColor::HexArgb))
                             .arg(size)
                             .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    return label;
}

QString partName(const QString& prefix, const char* part) {
    const QString name = QLatin1String(part);
    // `part` must not be empty, as its first letter is read. "upgrade" and "deviceCount" join as
    // "upgrade" + "D" + "eviceCount".
    return prefix.isEmpty() ? name : prefix + name.at(0).toUpper() + name.mid(1);
}

} // namespace

int maxExtraDevicesSetting() {
    // A negative allowance is none, not fewer devices than the plan's own.
    return std::max(0, remoteConfigInt("max_extra_devices", kDefaultMaxExtraDevices));
}

DeviceStepper::DeviceStepper(const QString& namePrefix, const QColor& accent,
                             const QColor& countColour, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    label_ = stepperLabel(14, false, accent, this);
    label_->setObjectName(partName(namePrefix, "deviceLabel"));
    row->addWidget(label_);
    minus_ = new IconButton(icons::kRemove, 20, accent, this);
    minus_->setObjectName(partName(namePrefix, "deviceMinus"));
    minus_->setPaddingAround(4);
    connect(minus_, &IconButton::clicked, this, [this] { emit stepRequested(-1); });
    row->addWidget(minus_);
    count_ = stepperLabel(16, true, countColour, this);
    count_->setObjectName(partName(namePrefix, "deviceCount"));
    count_->setAlignment(Qt::AlignCenter);
    // A minimum width keeps the plus button from shifting with small changes in the width of the
    // digits.
    count_->setMinimumWidth(24);
    row->addWidget(count_);
    plus_ = new IconButton(icons::kAdd, 20, accent, this);
    plus_->setObjectName(partName(namePrefix, "devicePlus"));
    plus_->setPaddingAround(4);
    connect(plus_, &IconButton::clicked, this, [this] { emit stepRequested(1); });
    row->addWidget(plus_);
    row->addStretch(1);
}

// The count is shown as given, not clamped; the limits act only on the buttons. With `own` 2 and
// `maxExtra` 3, minus works from 3 up and plus works up to 4, so steps stay within 2 to 5.
void DeviceStepper::showCount(qint64 count, qint64 own, int maxExtra, bool busy) {
    label_->setText(translate(count == 1 ? QStringLiteral("checkout_device")
                                         : QStringLiteral("checkout_device_plural")));
    count_->setText(QString::number(count));
    minus_->setEnabled(!busy && own < count);
    // A negative `maxExtra` counts as zero, and the sum is made in 64 bits to match the counts.
    plus_->setEnabled(!busy && count < own + qint64(std::max(0, maxExtra)));
}

} // namespace tesk
