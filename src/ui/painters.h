#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace tesk {

// Fills the whole of `widget` as a card with corners rounded by `radius`, in `colour`; for the
// paint event of a dialog's card.
void paintRoundedCard(QWidget* widget, const QColor& colour, qreal radius = 8);

// A ring of `segments` arcs centred in `area` (radius half its smaller side): arc i starts at
// 2*pi*i/N + rotation and sweeps pi/N - N/100 radians, with round caps.
// With many segments the sweep turns negative: each arc then runs backwards from its start.
struct LoadingRingPainter {
    QColor colour;
    qreal strokeWidth = 4;
    qreal rotation = 0; // radians
    int segments = 4;

    // One arc of the circle `circle`, in radians clockwise from the right.
    struct Arc {
        QRectF circle;
        qreal start = 0;
        qreal sweep = 0;
    };
    QList<Arc> arcs(const QRectF& area) const;
    void paint(QPainter& painter, const QRectF& area) const;
};

// The four-colour ring mark of the web search box, painted in the square of the area's width.
struct FourColourMarkPainter {
    void paint(QPainter& painter, const QRectF& area) const;
};

// A 24 x 24 view of the four-colour mark.
class FourColourMarkView : public QWidget {
    Q_OBJECT
public:
    explicit FourColourMarkView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
using SearchEngineMark = FourColourMarkView;

// An indeterminate circular progress indicator: an arc that grows, shrinks and turns.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(qreal strokeWidth = 4, QColor colour = {},
                                       QWidget* parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal strokeWidth_;
    QColor colour_;
    qreal phase_ = 0;
    QVariantAnimation* animation_;
};

// An indeterminate progress line, 4 high: a segment sweeping across a faint track of its colour.
class LinearProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgressIndicator(QColor colour, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QVariantAnimation* sweep_;
};

} // namespace tesk
