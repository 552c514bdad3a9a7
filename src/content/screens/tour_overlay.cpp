/*
 * Shows a page's tour as a full-size overlay with one picture per step, a skip control and
 * previous/forward buttons. The entry coroutine waits for the tours and for its turn on the
 * screen, claims the registry's on-screen flag, turns the merged JSON into steps and creates the
 * overlay. Each change of step throws the child widgets away and builds new ones, which are then
 * laid out against the covered widget. Whichever way the tour ends, one function runs the matching
 * handler once, and that handler records the tour as shown and frees the flag.
 */
#include "content/screens/tour_overlay.h"

#include "api/image_cache.h"
#include "content/ad_registry.h"
#include "content/screens/focus_painted.h"
#include "content/screens/key_labels.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/cached_picture.h"
#include "ui/dialogs/overlay_turns.h"
#include "ui/icons.h"
#include "ui/navigation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace tesk {
namespace {

// Held through the registry so the code here shares one slot. The guarded pointer turns null by
// itself when the overlay is deleted, so nobody has to clear it.
struct ShownTourOverlay {
    QPointer<TourOverlay> overlay;
};

QPointer<TourOverlay>& shownOverlay() {
    return registry().instance<ShownTourOverlay>().overlay;
}

// The accepted values of "fit" in a tour config; buildTourSteps replaces anything else with
// "cover".
const QStringList kFits = {QStringLiteral("fill"),      QStringLiteral("contain"),
                           QStringLiteral("cover"),     QStringLiteral("fitWidth"),
                           QStringLiteral("fitHeight"), QStringLiteral("none"),
                           QStringLiteral("scaleDown")};

// The round skip control: a white circle with the close icon inside a focusable tap area whose
// highlight shows under the pointer and with the keyboard focus.
class TourSkipControl : public FocusPaintedWidget {
public:
    // Run on a left-button release inside the control; may be empty, which makes the tap do
    // nothing.
    std::function<void()> tapped;

    // Tab focus keeps a mouse click from taking the focus, while setFocus from the overlay's arrow
    // keys still works. The hover attribute brings a repaint when the pointer enters or leaves,
    // which the highlight depends on.
    explicit TourSkipControl(QWidget* parent) : FocusPaintedWidget(parent) {
        setObjectName(QStringLiteral("tourSkip"));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    // The tap area is larger than what is drawn: 47 less a margin of 10 on both sides leaves a
    // white circle 27 wide, with the 17 pixel icon in its middle.
    QSize sizeHint() const override { return QSize(47, 47); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Painted before the white circle, so only the ring around the circle shows the
        // translucent highlight.
        if (hasFocus() || underMouse()) {
            QColor highlight = currentBrandTheme().isSecondBrand() ? Qt::black : Qt::white;
            highlight.setAlpha(0x40);
            painter.setBrush(highlight);
            painter.drawEllipse(rect());
        }
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(rect()).adjusted(10, 10, -10, -10));
        const QPixmap icon =
            materialIconPixmap(icons::kCloseOutlined, 17, Qt::black, devicePixelRatioF());
        painter.drawPixmap(QPointF(width() / 2.0 - 8.5, height() / 2.0 - 8.5), icon);
    }
    // A press that is dragged off the control and released outside it does not count as a tap.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            tapped)
            tapped();
    }
};

// The border takes the background colour, so it blends into the button's fill.
ButtonStyle tourButtonStyle() {
    const BrandTheme& brand = currentBrandTheme();
    const bool second = brand.isSecondBrand();
    const QColor background = QColor::fromRgba(second ? 0xFFF8B500 : 0xFF0EBA6C);
    const QColor foreground = second ? QColor(Qt::black) : QColor(Qt::white);
    ButtonStyle style = buildButtonStyle(brand, background, foreground, BorderSide{background, 1.7},
                                         MinimumButtonSize{false, 180, 50}, ButtonShape::stadium());
    style.fontPixelSize = 16;
    return style;
}

// Where a content area of `hint` goes in `area` by a position. Without a left and a right edge
// it takes the whole width when `fullWidth`, else its own width at the left; without a top and
// a bottom edge, its own height at the top.
QRect placeIn(const QRect& area, const TourPosition& position, QSize hint, bool fullWidth) {
    // Offsets lose their fraction. In an area 400 wide starting at 0, a 47 wide hint with only
    // right = 20 and no full width lands at x = 399 + 1 - 20 - 47 = 333; the + 1 is there because
    // QRect::right() is the last column inside, not the edge.
    int x = area.left();
    int width = fullWidth ? area.width() : hint.width();
    if (position.left && position.right) {
        x = area.left() + int(*position.left);
        width = area.width() - int(*position.left) - int(*position.right);
    } else if (position.left) {
        x = area.left() + int(*position.left);
        if (fullWidth)
            width = area.width() - int(*position.left);
    } else if (position.right) {
        if (fullWidth)
            width = area.width() - int(*position.right);
        x = area.right() + 1 - int(*position.right) - width;
    }
    int y = area.top();
    int height = hint.height();
    // Two opposite edges fix the height and the hint's height is ignored: top 50 and bottom 30 in
    // an area 600 high give 520.
    if (position.top && position.bottom) {
        y = area.top() + int(*position.top);
        height = area.height() - int(*position.top) - int(*position.bottom);
    } else if (position.top) {
        y = area.top() + int(*position.top);
    } else if (position.bottom) {
        y = area.bottom() + 1 - int(*position.bottom) - height;
    }
    // Edges that overlap, such as left 300 and right 200 in a width of 400, would give -100; the
    // size is held at zero instead.
    return QRect(x, y, std::max(0, width), std::max(0, height));
}

// An index past the end takes the last entry, so a short list serves the remaining steps too; with
// two entries, index 5 reads entry 1. The fallback is used only for an empty list or a value that
// is not a list.
Json listAt(const Json& list, std::size_t index, const Json& fallback) {
    if (!list.is_array() || list.empty())
        return fallback;
    return list[std::min(index, list.size() - 1)];
}

QColor colourOf(const Json& config, QRgb fallback) {
    const std::optional<QString> text = jsonText(config, "backgroundColor");
    if (!text)
        return QColor::fromRgba(fallback);
    bool ok = false;
    // Base 0 lets the prefix decide, so both "0xFF102030" and a plain decimal number parse. The
    // low 32 bits are read as alpha, red, green and blue; text that does not parse gives the
    // fallback.
    const qlonglong value = text->trimmed().toLongLong(&ok, 0);
    return ok ? QColor::fromRgba(QRgb(quint32(value))) : QColor::fromRgba(fallback);
}

} // namespace

// Makes one step per entry of "medias". The entry's place in that list looks up a number in
// "configIndexList", and that number picks the config. With three medias, indices [0, 1] and two
// configs, the third step reuses index 1 and so the second config. An entry that is not a string
// still gives a step, with an empty picture, so the count stays equal to that of the medias.
QList<TourStep> buildTourSteps(const Json& merged) {
    QList<TourStep> steps;
    const Json medias = merged.value("medias", Json::array());
    const Json indices = merged.value("configIndexList", Json::array());
    const Json configs = merged.value("configs", Json::array());
    if (!medias.is_array())
        return steps;
    for (std::size_t i = 0; i < medias.size(); ++i) {
        const Json tourIndex = listAt(indices, i, Json(0));
        const std::size_t tour = tourIndex.is_number_integer() ? tourIndex.get<std::size_t>() : 0;
        Json config = listAt(configs, tour, Json::object());
        if (!config.is_object())
            config = Json::object();
        TourStep step;
        step.picture = medias[i].is_string() ? fromStd(medias[i].get<std::string>()) : QString();
        const QString fit = jsonString(config, "fit");
        step.fit = kFits.contains(fit) ? fit : QStringLiteral("cover");
        step.content = parseTourPosition(config.value("contentPosition", Json()),
                                         {{"top", 0}, {"bottom", 0}, {"left", 0}, {"right", 0}});
        step.skip = parseTourPosition(config.value("skipPosition", Json()),
                                      {{"top", 0}, {"right", 0}}, QStringLiteral("top"), true);
        step.controls = parseTourPosition(config.value("controllerPosition", Json()),
                                          {{"bottom", 0}}, QStringLiteral("bottom"));
        step.colour = colourOf(config, 0xFF000000);
        steps << step;
    }
    return steps;
}

// Needs at least one step and a non-null widget to cover, since showStep reads the first step at
// once; showTourForPage checks both beforehand. Filtering the covered widget's events is how the
// overlay learns of its resizes.
TourOverlay::TourOverlay(QList<TourStep> steps, qreal opacity, QString nextPage, QString nextLabel,
                         Handlers handlers, QWidget* over)
    : QWidget(over), steps_(std::move(steps)), opacity_(opacity), nextPage_(std::move(nextPage)),
      nextLabel_(std::move(nextLabel)), handlers_(std::move(handlers)), over_(over) {
    setObjectName(QStringLiteral("tourOverlay"));
    shownOverlay() = this;
    over->installEventFilter(this);
    setGeometry(over->rect());
    showStep();
    show();
    raise();
}

// Rebuilds the widgets for the current index. The old ones are hidden at once but deleted later,
// because this often runs inside the click signal of a button that is itself being replaced.
void TourOverlay::showStep() {
    for (QWidget* old : {picture_, skip_, controls_}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    // Both buttons are children of the old controls and go with them. On the first step the
    // previous button stays null, which focusIfShown accepts.
    previous_ = nullptr;
    forward_ = nullptr;
    const TourStep& current = steps_[index_];
    picture_ = new CachedPicture(current.picture, current.fit, {}, this);
    picture_->setObjectName(QStringLiteral("tourPicture"));
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* skipControl = new TourSkipControl(this);
    skipControl->tapped = [this] { skip(); };
    skipControl->installEventFilter(this);
    skip_ = skipControl;

    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("tourControls"));
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    row->addStretch(1);
    const bool last = index_ >= stepCount() - 1;
    // The forward button reads "close" only on the last step with no page to follow. With a
    // following page it shows that page's label if there is one, and otherwise "next", as on the
    // earlier steps.
    QString forwardKey = QStringLiteral("tours_next");
    QString forwardText;
    if (last && nextPage_.isEmpty())
        forwardKey = QStringLiteral("tours_close");
    else if (last && !nextLabel_.isEmpty())
        forwardText = nextLabel_;
    if (forwardText.isEmpty())
        forwardText = translate(forwardKey);
    const ButtonStyle style = tourButtonStyle();
    if (index_ > 0) {
        previous_ = new StyledButton(literalButtonText(translate(QStringLiteral("tours_prev"))),
                                     style, controls_);
        previous_->setObjectName(QStringLiteral("tourPrevious"));
        previous_->installEventFilter(this);
        connect(previous_, &QPushButton::clicked, this, &TourOverlay::previous);
        row->addWidget(previous_, 1);
        row->addSpacing(20);
    }
    forward_ = new StyledButton(literalButtonText(forwardText), style, controls_);
    forward_->setObjectName(QStringLiteral("tourForward"));
    forward_->installEventFilter(this);
    connect(forward_, &QPushButton::clicked, this, &TourOverlay::next);
    row->addWidget(forward_, 1);
    row->addStretch(1);

    place();
    for (QWidget* part : {picture_, skip_, controls_})
        part->show();
    // Raised after the picture, which may fill the whole overlay and would otherwise cover them.
    skip_->raise();
    controls_->raise();
    forward_->setFocus(Qt::OtherFocusReason);
    update();
}

void TourOverlay::place() {
    if (over_)
        setGeometry(over_->rect());
    const QRect area = rect();
    const TourStep& current = steps_[index_];
    picture_->setGeometry(placeIn(area, current.content, area.size(), true));
    // The skip control sits in its own band, aligned within it.
    const QSize skipHint = skip_->sizeHint();
    // Alignment matters only when left and right are both set, as otherwise the band is just as
    // wide as the control. In a band 400 wide from 0, align 1 puts the 47 wide control at 353,
    // align 0 at 176, and any other value at the left edge.
    QRect band = placeIn(area, current.skip, skipHint, current.skip.left && current.skip.right);
    const int align = current.skip.align.value_or(-1);
    int x = band.left();
    if (align == 1)
        x = band.right() + 1 - skipHint.width();
    else if (align == 0)
        x = band.left() + (band.width() - skipHint.width()) / 2;
    skip_->setGeometry(QRect(QPoint(x, band.top()), skipHint));
    controls_->setGeometry(placeIn(area, current.controls, controls_->sizeHint(), true));
}

void TourOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor shadow = steps_[index_].colour;
    // The step colour's own alpha is replaced by the tour's opacity, held between 0 and 1, so a
    // configured 1.5 paints fully opaque.
    shadow.setAlphaF(float(std::clamp(opacity_, 0.0, 1.0)));
    painter.fillRect(rect(), shadow);
}

void TourOverlay::next() {
    if (index_ >= stepCount() - 1) {
        end(true);
        return;
    }
    ++index_;
    showStep();
}

void TourOverlay::previous() {
    if (index_ == 0)
        return;
    --index_;
    showStep();
}

void TourOverlay::skip() {
    end(false);
}

// The single way out for skipping and finishing. The flag makes a second call harmless while the
// deletion is still pending, so a handler cannot run twice. Deletion is deferred because the call
// can come from a child's own event, and the handler is copied first so that it does not depend on
// the member.
void TourOverlay::end(bool finished) {
    if (ended_)
        return;
    ended_ = true;
    hide();
    const std::function<void()> handler = finished ? handlers_.finished : handlers_.skipped;
    deleteLater();
    if (handler)
        handler();
}

// The result doubles as the event filter's answer: true means the focus moved and the key is used
// up.
bool TourOverlay::focusIfShown(QWidget* widget) {
    if (!widget || !widget->isVisible())
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

// Watches the covered widget for resizes and the controls for keys. A resize is passed on, so the
// covered widget still handles it itself.
bool TourOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && event->type() == QEvent::Resize) {
        place();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        // The controls act on the release; Enter and Space still press the buttons.
        const QString label = keyLabel(static_cast<QKeyEvent*>(event));
        return !label.isEmpty();
    }
    if (event->type() != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    const QString label = keyLabel(static_cast<QKeyEvent*>(event));
    const bool vertical =
        label == QLatin1String("Arrow Up") || label == QLatin1String("Arrow Down");
    if (label == QLatin1String("Go Back")) {
        skip();
        return true;
    }
    if (watched == forward_) {
        if (label == QLatin1String("Arrow Left")) {
            focusIfShown(previous_);
            return false;
        }
        if (vertical)
            return focusIfShown(skip_);
    } else if (watched == previous_) {
        if (label == QLatin1String("Arrow Right"))
            return focusIfShown(forward_);
        if (vertical)
            return focusIfShown(skip_);
    } else if (watched == skip_) {
        if (vertical)
            return focusIfShown(forward_);
    }
    return QWidget::eventFilter(watched, event);
}

TourOverlay* currentTourOverlay() {
    return shownOverlay().data();
}

// Shows the page's pending tour, or quietly does nothing when a check fails. Conditions are tested
// only after both waits, since the screen may have changed during them.
QCoro::Task<> showTourForPage(QString page) {
    try {
        // Awaited in place: a copy would keep the signal alive when the registry drops it.
        co_await tourRegistry().toursLoaded();
    } catch (...) {
        co_return;
    }
    // After what covers the screen now (a dialog, an overlay ad, another tour), not instead.
    if (!co_await waitForOverlayTurn())
        co_return;
    // Read after the waits: the registry may have been reset meanwhile.
    TourRegistry& tours = tourRegistry();
    // Nothing is awaited from here on, so of several calls that were waiting together only the
    // first finds the flag clear and sets it.
    if (tours.tourOnScreen || overlayAdsOnScreen() >= 1)
        co_return;
    QPointer<QWidget> context = navigatorContext();
    if (context) {
        if (!isMounted(context))
            co_return;
        // Only the screen on top shows its tour.
        if (Navigator* nav = navigator(); nav && nav->namedLocation(page) != nav->currentPath())
            co_return;
    }
    // From here each exit has to clear the flag again, or later tours would be turned away by the
    // check above.
    tours.tourOnScreen = true;
    try {
        const Json merged = tours.buildTourForPage(page);
        const Json medias = merged.value("medias", Json::array());
        if (!medias.is_array() || medias.empty() || !context) {
            tours.tourOnScreen = false;
            co_return;
        }
        const QString label = jsonString(merged, "field_next_step_label");
        QString nextPage = jsonText(merged, "field_next_step_page").value_or(QString());
        // A following page is kept only if it is another page with a tour still to show. Without
        // one, the last button closes the tour and finishing navigates nowhere.
        if (nextPage == page || !tours.pageHasPendingTour(nextPage))
            nextPage.clear();
        const Json configs = merged.value("configs", Json::array());
        const Json first = configs.is_array() && !configs.empty() && configs[0].is_object()
                               ? configs[0]
                               : Json::object();
        // One opacity holds for the whole tour and comes from the first config; a missing or
        // unreadable number leaves 0.8.
        qreal opacity = 0.8;
        if (const std::optional<QString> text = jsonText(first, "backgroundOpacity")) {
            bool ok = false;
            const double value = text->trimmed().toDouble(&ok);
            if (ok)
                opacity = value;
        }
        TourOverlay::Handlers handlers;
        // The handlers capture copies, as they run long after this coroutine and its locals are
        // gone.
        handlers.skipped = [page, merged] {
            markTourShown(page, merged);
            tourRegistry().tourOnScreen = false;
        };
        handlers.finished = [page, merged, nextPage] {
            markTourShown(page, merged);
            tourRegistry().tourOnScreen = false;
            if (nextPage.isEmpty())
                return;
            NavigateOptions options;
            options.resetStack = true;
            navigateTo(nextPage, navigatorContext(), options);
        };
        QPointer<TourOverlay> overlay(new TourOverlay(buildTourSteps(merged), opacity, nextPage,
                                                      label, std::move(handlers), context));
        coverScreens(overlay);
        // Runs once control is back in the event loop and sets the flag to what is really on
        // screen, so an overlay already hidden or deleted by then does not block the next tour.
        QTimer::singleShot(
            0, [overlay] { tourRegistry().tourOnScreen = overlay && overlay->isVisible(); });
    } catch (...) {
        tours.tourOnScreen = false;
        logDebug(QStringLiteral("tour not shown"));
    }
}

} // namespace tesk
