#pragma once

#include <QAbstractButton>

namespace tesk {

// One tab of a row of tabs (the node tiers, the store's plan tiers): its label on at most two
// lines, cut with an ellipsis; the current tab is underlined in the accent.
class TierTab : public QAbstractButton {
    Q_OBJECT
public:
    explicit TierTab(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tesk
