#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QStackedLayout;

namespace tesk {

class IconButton;
class StyledButton;

// The store's coupon entry: a small "apply coupon" link that expands into a code field with an
// apply button. Once a code applies the field is read-only and a clear button replaces the
// apply button. The view keeps the typed text for the screen's whole life; the screen keeps the
// coupon state and says what to show.
class CouponInput : public QWidget {
    Q_OBJECT
public:
    explicit CouponInput(QWidget* parent = nullptr);

    // `shown`: expanded; `applied`: the last check accepted the code.
    void setState(bool shown, bool applied);
    bool shown() const { return shown_; }
    bool applied() const { return applied_; }

    QString code() const;
    QLineEdit* field() const { return field_; }
    QWidget* toggleButton() const { return toggle_; }
    StyledButton* applyButton() const { return apply_; }
    IconButton* clearButton() const { return clear_; }

signals:
    // The field was submitted (Enter) or the apply button pressed.
    void applyRequested();
    void toggleRequested();
    void clearRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    bool shown_ = false;
    bool applied_ = false;
    QStackedLayout* faces_ = nullptr;
    QWidget* toggle_ = nullptr;
    QWidget* box_ = nullptr;
    QLineEdit* field_ = nullptr;
    StyledButton* apply_ = nullptr;
    IconButton* clear_ = nullptr;
};

} // namespace tesk
