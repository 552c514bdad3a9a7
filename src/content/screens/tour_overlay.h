#pragma once

#include "content/tour_registry.h"
#include "core/json.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QAbstractButton;

namespace tesk {

class StyledButton;

// One step of a guided tour: a picture and where the picture, the skip control and the step's
// controls sit on the screen.
struct TourStep {
    QString picture;
    QString fit = QStringLiteral("cover");
    TourPosition content;
    TourPosition skip;
    TourPosition controls;
    QColor colour = QColor::fromRgba(0xFF000000);
};

// The steps of a merged tour, one per picture, each with the configuration of its own tour.
QList<TourStep> buildTourSteps(const Json& mergedTour);

// The coach-mark overlay: the steps of a tour one after another over a shadow of the given colour
// and opacity, covering the navigator's context. Next, previous and skip by mouse and by the
// keys' release; `finished` runs after the last step, `skipped` on a skip.
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> finished;
        std::function<void()> skipped;
    };

    TourOverlay(QList<TourStep> steps, qreal opacity, QString nextPage, QString nextLabel,
                Handlers handlers, QWidget* over);

    int stepIndex() const { return index_; }
    int stepCount() const { return int(steps_.size()); }
    qreal shadowOpacity() const { return opacity_; }
    const TourStep& step() const { return steps_[index_]; }
    StyledButton* forwardButton() const { return forward_; }
    StyledButton* previousButton() const { return previous_; }
    QWidget* skipControl() const { return skip_; }
    QWidget* picture() const { return picture_; }

    void next();
    void previous();
    void skip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showStep();
    void place();
    void end(bool finished);
    bool focusIfShown(QWidget* widget);

    QList<TourStep> steps_;
    qreal opacity_;
    QString nextPage_;
    QString nextLabel_;
    Handlers handlers_;
    QPointer<QWidget> over_;
    int index_ = 0;
    bool ended_ = false;
    QWidget* picture_ = nullptr;
    QWidget* skip_ = nullptr;
    QWidget* controls_ = nullptr;
    StyledButton* previous_ = nullptr;
    StyledButton* forward_ = nullptr;
};

// The overlay of the tour on screen, if any.
TourOverlay* currentTourOverlay();

// Shows the page's pending tour once the tours have loaded, unless a tour or an overlay ad is on
// screen or the page is no longer the top screen. Skipped or finished, it counts as shown there.
QCoro::Task<> showTourForPage(QString page);

} // namespace tesk
