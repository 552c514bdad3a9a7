#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace tesk {

class MaterialIconView;

// One entry of the settings lists: an elevated card with a title, an optional subtitle and a
// trailing control (a switch) or, for an entry that opens a screen, an arrow. A tappable card
// answers a click, Enter or Space with tapped().
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    void setTitle(const QString& title);
    // An empty subtitle hides the line.
    void setSubtitle(const QString& subtitle, const QColor& colour = {});
    // The control at the card's end; the card owns it.
    void setTrailing(QWidget* control);
    // Answers taps, with the arrow of an entry that opens a screen unless `arrow` is off.
    void setTappable(bool tappable, bool arrow = true);
    bool tappable() const { return tappable_; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColours();

    QLabel* title_;
    QLabel* subtitle_;
    QWidget* trailing_ = nullptr;
    MaterialIconView* arrow_;
    bool tappable_ = false;
    QColor subtitleColour_;
};

} // namespace tesk
