#pragma once

#include <QMargins>
#include <QWidget>

class QScrollArea;

namespace tesk {

class MaterialIconView;

// A vertical scroll area around one child, with an arrow at the top while content lies above
// and one at the bottom while content lies below. Both arrows stay hidden until the content
// first moves.
class ArrowScrollView : public QWidget {
    Q_OBJECT
public:
    ArrowScrollView(QMargins padding, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    QScrollArea* scrollArea() const { return area_; }
    bool atTop() const { return atTop_; }
    bool atBottom() const { return atBottom_; }
    bool topArrowShown() const;
    bool bottomArrowShown() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The vertical scroll position changed (for scaffolds listening above).
    void scrolled(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateEdges();
    void updateScrollBarNeed();
    void placeArrows();

    QMargins padding_;
    QWidget* child_;
    QWidget* holder_;
    QScrollArea* area_;
    MaterialIconView* topArrow_;
    MaterialIconView* bottomArrow_;
    bool atTop_ = true;
    bool atBottom_ = true;
    bool moved_ = false;
};

// The height `widget` wants at `width`, honouring height-for-width layouts.
int preferredHeightForWidth(const QWidget* widget, int width);

} // namespace tesk
