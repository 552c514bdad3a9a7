#pragma once

#include "ui/button_style.h"

class QLabel;

namespace tesk {

class MaterialIconView;

// The share card of the home footer: opens the share screen.
class HomeShareButton : public StyledButton {
    Q_OBJECT
public:
    explicit HomeShareButton(QWidget* parent = nullptr);

    QLabel* label() const { return label_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyBrand();

    MaterialIconView* icon_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace tesk
