/*
 * Wraps a child in a padded holder inside a scroll area and lays two arrows over it. The scroll
 * bar's signals drive the arrows, by comparing its value with its ends. Resizes and the holder's
 * layout requests decide whether a bar is allowed at all. The sizes reported to the outer layout
 * come from the child and the padding, not from the scroll area.
 */
#include "ui/arrow_scroll_view.h"

#include "ui/app_theme.h"
#include "ui/icons.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tesk {

int preferredHeightForWidth(const QWidget* widget, int width) {
    if (!widget)
        return 0;
    if (widget->hasHeightForWidth()) {
        // A negative answer means no height for this width; the layout and then the size hint are
        // asked instead.
        const int height = widget->heightForWidth(width);
        if (height >= 0)
            return height;
    }
    if (const QLayout* layout = widget->layout(); layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    return widget->sizeHint().height();
}

ArrowScrollView::ArrowScrollView(QMargins padding, QWidget* child, QWidget* parent)
    : QWidget(parent), padding_(padding), child_(child), holder_(new QWidget),
      area_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("arrowScrollView"));
    // Qt wants the layout in place before setWidget(), which also hands the holder to the scroll
    // area; the holder in turn owns the child.
    auto* holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(padding_);
    holderLayout->setSpacing(0);
    if (child_)
        holderLayout->addWidget(child_);

    area_->setWidget(holder_);
    // setWidget makes the content fill its background; the card or page under it shows instead.
    holder_->setAutoFillBackground(false);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area_->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);

    const QColor primary = currentAppTheme().primary;
    topArrow_ = new MaterialIconView(icons::kDoubleArrowUp, 24, primary, this);
    bottomArrow_ = new MaterialIconView(icons::kDoubleArrowDown, 24, primary, this);
    topArrow_->setObjectName(QStringLiteral("moreAboveArrow"));
    bottomArrow_->setObjectName(QStringLiteral("moreBelowArrow"));
    for (auto* arrow : {topArrow_, bottomArrow_}) {
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        arrow->hide();
    }

    QScrollBar* bar = area_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        moved_ = true;
        updateEdges();
        emit scrolled(value);
    });
    // Until the first move a growing range must not reveal the lower arrow; afterwards content
    // that grows or shrinks can change which ends are reached.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (moved_)
            updateEdges();
    });
    holder_->installEventFilter(this);
}

bool ArrowScrollView::topArrowShown() const {
    // isHidden() gives the arrow's own state, so the answer holds even while the view itself is
    // not on screen.
    return !topArrow_->isHidden();
}

bool ArrowScrollView::bottomArrowShown() const {
    return !bottomArrow_->isHidden();
}

void ArrowScrollView::updateEdges() {
    const QScrollBar* bar = area_->verticalScrollBar();
    // With a range of 0 to 300, value 0 shows just the lower arrow, 120 both and 300 just the
    // upper one. A range of 0 to 0 counts as both ends and shows none.
    const bool top = bar->value() <= bar->minimum();
    const bool bottom = bar->value() >= bar->maximum();
    if (top == atTop_ && bottom == atBottom_)
        return;
    atTop_ = top;
    atBottom_ = bottom;
    topArrow_->setVisible(!atTop_);
    bottomArrow_->setVisible(!atBottom_);
    placeArrows();
}

void ArrowScrollView::placeArrows() {
    const QSize arrow = topArrow_->sizeHint();
    const int x = (width() - arrow.width()) / 2;
    topArrow_->move(x, 0);
    bottomArrow_->move(x, height() - arrow.height());
    topArrow_->raise();
    bottomArrow_->raise();
}

// The scroll area decides on its bar from the content's minimum sizes, which for wrapped text are
// far taller than the text is at the full width: content that fits at the full width gets no bar
// (a bar would narrow it, the text would grow and the bar would stay).
void ArrowScrollView::updateScrollBarNeed() {
    const bool fits = heightForWidth(width()) <= height();
    area_->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void ArrowScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateScrollBarNeed();
    placeArrows();
}

bool ArrowScrollView::eventFilter(QObject* watched, QEvent* event) {
    // A changed child makes the holder lay out again: the bar is decided anew, and
    // updateGeometry() has the outer layout ask for the new height. The event still goes on to the
    // holder.
    if (watched == holder_ && event->type() == QEvent::LayoutRequest) {
        updateScrollBarNeed();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

int ArrowScrollView::heightForWidth(int width) const {
    // A width of 320 with 16 on each side measures the child at 288; the lower bound covers a view
    // narrower than its padding.
    const int inner = std::max(0, width - padding_.left() - padding_.right());
    return preferredHeightForWidth(child_, inner) + padding_.top() + padding_.bottom();
}

QSize ArrowScrollView::sizeHint() const {
    const QSize child = child_ ? child_->sizeHint() : QSize();
    return {child.width() + padding_.left() + padding_.right(),
            child.height() + padding_.top() + padding_.bottom()};
}

QSize ArrowScrollView::minimumSizeHint() const {
    // Zero lets the outer layout make the view smaller than its content, which is when it scrolls.
    return {0, 0};
}

} // namespace tesk
