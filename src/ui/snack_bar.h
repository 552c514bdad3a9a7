#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <chrono>

class QLabel;

namespace tesk {

// A short message at the bottom of the window for a while. A new one replaces the one shown.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    SnackBar(const QString& text, QWidget* root, QColor background = kSnackBarColour);
    QString text() const;
    QColor background() const { return background_; }

    static constexpr QRgb kSnackBarColour = 0xFF323232;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QLabel* label_;
    QColor background_;
};

// Shows `text` over the screen that holds `context` (the navigator's root when none) for
// `duration`; answers the snack bar, null when no screen is up.
SnackBar* showSnackBar(QWidget* context, const QString& text,
                       std::chrono::milliseconds duration = std::chrono::seconds(4),
                       QColor background = SnackBar::kSnackBarColour);
// The snack bar shown now, null when none.
SnackBar* currentSnackBar();

} // namespace tesk
