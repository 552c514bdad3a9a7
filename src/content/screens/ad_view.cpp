/*
 * Puts a registry ad on screen as a banner or an overlay and runs it from slot claim to slot
 * release. showAdForSlot picks an ad, waits for its picture and for other overlays to close, picks
 * again and builds the view. Starting a view claims the slot, builds the content, sets the
 * countdowns and reports the impression; timers, taps, keys and user changes drive it from there.
 * The overlay list and the slots on their way live in the service registry, so separate views and
 * asks see the same state. The destructor undoes the claim, the list entry and the overlay count.
 */
#include "content/screens/ad_view.h"

#include "account/user_model.h"
#include "api/image_cache.h"
#include "content/screens/key_labels.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/cached_picture.h"
#include "ui/dialogs/overlay_turns.h"
#include "ui/html_content_view.h"
#include "ui/icons.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <QCoroTimer>

namespace tesk {
namespace {

// The overlay ads on screen, oldest first.
struct OverlayAdViews {
    QList<QPointer<AdView>> views;
};

// The entries are guarded pointers that turn null when their view is destroyed, so a reader has to
// test each one before using it.
QList<QPointer<AdView>>& overlays() {
    return registry().instance<OverlayAdViews>().views;
}

// Matches the whole word, case included. An absent field reads as an empty list and a value that
// is no array holds nothing, so both give false.
bool behaviourHolds(const Json& ad, const char* word) {
    const Json& words = ad.value("field_behavior", Json::array());
    return words.is_array() && std::find(words.begin(), words.end(), Json(word)) != words.end();
}

bool isImageType(const QString& type) {
    return type == QLatin1String("image_media") || type == QLatin1String("image");
}

} // namespace

// The value is read when a timer or a sleep starts, so a change reaches the next one started and
// leaves a running timer as it is.
AdTiming& adTiming() {
    return registry().instance<AdTiming>();
}

namespace {

// The slots whose overlay ad is on its way: its picture or its turn.
struct SlotsAwaitingTurns {
    QSet<QString> names;
};

QSet<QString>& slotsOnTheirWay() {
    return registry().instance<SlotsAwaitingTurns>().names;
}

// Holds a slot as on its way for as long as its ask runs.
class SlotOnItsWay {
public:
    // The parameter has been moved from by the time the body runs, which is why the set takes the
    // member.
    explicit SlotOnItsWay(QString slot) : slot_(std::move(slot)) {
        slotsOnTheirWay().insert(slot_);
    }
    // Runs on whichever exit the holding coroutine takes, so an ask that showed nothing does not
    // leave its slot blocked.
    ~SlotOnItsWay() { slotsOnTheirWay().remove(slot_); }
    // A copy would free the slot on its own destruction while the first holder still runs.
    SlotOnItsWay(const SlotOnItsWay&) = delete;
    SlotOnItsWay& operator=(const SlotOnItsWay&) = delete;

private:
    QString slot_;
};

// Whether the ad can show at once: a text ad always, an image ad once its picture is cached.
bool adContentCached(const AdPick& pick) {
    const QString type = jsonTextOrEmpty(*pick.ad, "field_type");
    if (!isImageType(type))
        return type == QLatin1String("text");
    const QUrl address(jsonTextOrEmpty(*pick.ad, "field_remote_media"));
    auto cache = registry().get<ImageCache>();
    // No cache service or no address counts as not cached.
    return cache && !address.isEmpty() && cache->isCached(address);
}

// Gives an image ad's picture a few chances to reach the cache; true once the ad can show.
QCoro::Task<bool> adContentReady(AdPick pick) {
    const QString type = jsonTextOrEmpty(*pick.ad, "field_type");
    if (!isImageType(type))
        co_return type == QLatin1String("text");
    // At least one check is made whatever the configuration says. With 4 attempts the picture is
    // looked up four times with three waits between, about 3 seconds at the default retry time;
    // the last miss returns without another wait.
    const int attempts = std::max(1, remoteConfigInt("ads_cache_attempts", 4));
    for (int attempt = 1;; ++attempt) {
        if (adContentCached(pick))
            co_return true;
        if (attempt >= attempts || !registry().get<ImageCache>())
            co_return false;
        co_await QCoro::sleepFor(adTiming().cacheRetry);
    }
}

} // namespace

QList<AdView*> overlayAdViews() {
    QList<AdView*> views;
    for (const QPointer<AdView>& view : overlays()) {
        if (view)
            views << view.data();
    }
    return views;
}

// --- AdCloseButton -----------------------------------------------------------------------------

AdCloseButton::AdCloseButton(QWidget* parent) : FocusPaintedWidget(parent) {
    setObjectName(QStringLiteral("adClose"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// An unchanged label asks for no new layout or repaint. A changed one needs updateGeometry because
// sizeHint is worked out from the text and the icon.
void AdCloseButton::setLabel(const QString& text, bool icon) {
    if (text == text_ && icon == icon_)
        return;
    text_ = text;
    icon_ = icon;
    updateGeometry();
    update();
}

// The control is a pill with 10 pixels of clear space on each side. A text 30 pixels wide with the
// icon gives inner 30 + 17 + 5 = 52, a pill of 62 and a width of 82. A 9 pixel text alone gives
// 19, raised to 27, so the widget is 47 by 47 and the pill a circle.
QSize AdCloseButton::sizeHint() const {
    const int textWidth = text_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text_);
    const int inner = textWidth + (icon_ ? 17 : 0) + (icon_ && textWidth > 0 ? 5 : 0);
    const int circle = std::max(27, inner + 10);
    return QSize(circle + 20, std::max(27, 17 + 10) + 20);
}

void AdCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Takes off the clear space sizeHint added. That border still takes clicks, as
    // mouseReleaseEvent tests the whole widget.
    const QRectF area = QRectF(rect()).adjusted(10, 10, -10, -10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hasFocus() ? QColor::fromRgba(0x12000000) : QColor(Qt::white));
    const qreal radius = area.height() / 2;
    painter.drawRoundedRect(area, radius, radius);
    // This sum has to match the one in sizeHint, or the label no longer fits the pill.
    const int textWidth = text_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text_);
    const int inner = textWidth + (icon_ ? 17 : 0) + (icon_ && textWidth > 0 ? 5 : 0);
    // At a width of 82 with inner 52 the middle is 41, so the text starts at 41 - 26 = 15 and the
    // icon at 15 + 30 + 5 = 50. It ends at 67, 5 pixels inside the pill's edge.
    qreal x = area.center().x() - inner / 2.0;
    painter.setPen(Qt::black);
    if (textWidth > 0) {
        painter.drawText(QRectF(x, area.top(), textWidth, area.height()), Qt::AlignCenter, text_);
        x += textWidth + 5;
    }
    if (icon_) {
        const QPixmap icon =
            materialIconPixmap(icons::kCloseOutlined, 17, Qt::black, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, area.center().y() - 8.5), icon);
    }
}

// A release outside the button does not click but is accepted all the same: an ignored one would
// go on to the parent stack, where AdView::eventFilter takes it for a tap on the ad.
void AdCloseButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

void AdCloseButton::keyReleaseEvent(QKeyEvent* event) {
    if (keyLabel(event) == QLatin1String("Go Back")) {
        emit clicked();
        event->accept();
        return;
    }
    // Left unaccepted, other keys go on to the parent widgets.
    event->ignore();
}

// --- AdView ------------------------------------------------------------------------------------

AdView::AdView(AdPick pick, QWidget* overlayOn, std::function<void()> closed, QWidget* parent)
    : QWidget(overlayOn ? overlayOn : parent), pick_(std::move(pick)), overlay_(overlayOn),
      overlayOn_(overlayOn), closed_(std::move(closed)),
      startLanguage_(appGlobals().currentLanguage) {
    setObjectName(overlay_ ? QStringLiteral("overlayAd") : QStringLiteral("bannerAd"));
    setAttribute(Qt::WA_StyledBackground, false);
    // The stack, its grid and the close button have to exist before startAdView, which builds the
    // content into the grid and labels the button.
    stack_ = new QWidget(this);
    stack_->setObjectName(QStringLiteral("adStack"));
    stack_->setCursor(jsonTextOrEmpty(*pick_.ad, "field_link").isEmpty() ? Qt::ArrowCursor
                                                                         : Qt::PointingHandCursor);
    stack_->installEventFilter(this);
    stackLayout_ = new QGridLayout(stack_);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    if (overlay_) {
        close_ = new AdCloseButton(stack_);
        connect(close_, &AdCloseButton::clicked, this, &AdView::closeAdOverlay);
        overlays() << QPointer<AdView>(this);
        // An overlay is in no layout, so this filter is how it learns that the widget it covers
        // was resized.
        overlayOn->installEventFilter(this);
        setGeometry(overlayOn->rect());
    } else {
        auto* layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack_, 0, 0);
        // A change of the user can leave a banner's ad outside its audience while it shows; an
        // overlay is not checked again.
        if (hasUserModel())
            connect(userModelOf(), &UserModel::changed, this, &AdView::checkBannerTarget);
    }
    showTranslated(this, [this] { followLanguage(); });
    startAdView();
    if (overlay_) {
        relayout();
        show();
        raise();
        // With the focus here the "Go Back" key reaches the close button.
        close_->setFocus(Qt::OtherFocusReason);
    }
}

// The slot is given back before closed_ runs, so a host that picks again from there does not find
// it held by this view.
AdView::~AdView() {
    // disposeAdView
    releaseSlot();
    overlays().removeAll(QPointer<AdView>(this));
    // The second pass drops the null entries of views already destroyed.
    overlays().removeAll(QPointer<AdView>());
    if (!overlay_)
        return;
    // Balances the one startAdView added; banners were not counted and have returned above.
    overlayAdsOnScreen() = std::max(0, overlayAdsOnScreen() - 1);
    if (closed_) {
        closed_();
    } else {
        // The screens showing ads pick again now that the overlay's slot is free.
        QTimer::singleShot(0, &adRegistry(), [] { emit adRegistry().changed(); });
    }
}

// Both countdowns must be set before refreshCloseLabel, which chooses the label from them. The
// dismiss time is read for a banner too, but its timer exists in an overlay alone.
void AdView::startAdView() {
    adRegistry().claimAdSlot(pick_.slot);
    prepareAdContent();
    startAdDisplayTimer();
    dismissCountdown_ = adFieldNumber(*pick_.ad, "field_auto_dismiss_time", 0, 0);
    if (overlay_) {
        overlayAdsOnScreen() += 1;
        if (dismissCountdown_ > 0) {
            dismissTimer_ = new QTimer(this);
            dismissTimer_->setInterval(adTiming().second);
            connect(dismissTimer_, &QTimer::timeout, this, &AdView::tickAutoDismiss);
            dismissTimer_->start();
        }
    }
    refreshCloseLabel();
    logAdImpression();
}

void AdView::updateAd(AdPick pick) {
    // One record object is the same ad; a reload makes new records, so an unchanged ad then
    // counts as another one.
    const bool same = pick.slot == pick_.slot && pick.ad == pick_.ad;
    // A banner whose timer has run out starts again even with the same record, so a slot that
    // picks one ad twice running gets a second display period.
    const bool timerRuns = displayTimer_ && displayTimer_->isActive();
    if ((timerRuns || overlay_) && same)
        return;
    // The release comes first because it reads the slot from pick_. Clearing released_ below lets
    // the new claim be given back in its turn.
    releaseSlot();
    if (displayTimer_)
        displayTimer_->stop();
    startLanguage_ = appGlobals().currentLanguage;
    released_ = false;
    pick_ = std::move(pick);
    adRegistry().claimAdSlot(pick_.slot);
    stack_->setCursor(jsonTextOrEmpty(*pick_.ad, "field_link").isEmpty() ? Qt::ArrowCursor
                                                                         : Qt::PointingHandCursor);
    prepareAdContent();
    startAdDisplayTimer();
    logAdImpression();
}

void AdView::prepareAdContent() {
    const Json& ad = *pick_.ad;
    // Full screen wins when both words are present, and layout_ stays Dialog when neither is.
    // buildContent asks for the word "cover" as well before a picture fills its area.
    if (overlay_) {
        if (behaviourHolds(ad, "dialog_fullscreen"))
            layout_ = AdLayout::FullScreen;
        else if (behaviourHolds(ad, "dialog_float"))
            layout_ = AdLayout::FloatingDialog;
        coverAllowed_ = layout_ == AdLayout::FullScreen;
    } else {
        coverAllowed_ = behaviourHolds(ad, "anchor");
    }
    // An image ad without a picture is a text ad from now on, in every slot that files it.
    if (jsonTextOrEmpty(ad, "field_remote_media").isEmpty() &&
        isImageType(jsonTextOrEmpty(ad, "field_type")))
        (*pick_.ad)["field_type"] = "text";
    // Comes after the change of type above, which decides the branch taken there.
    buildContent();
}

void AdView::buildContent() {
    // deleteLater keeps the old content alive until the event loop runs, so it is hidden at once.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    const Json& ad = *pick_.ad;
    const QString type = jsonTextOrEmpty(ad, "field_type");
    if (isImageType(type)) {
        const bool cover = coverAllowed_ && behaviourHolds(ad, "cover");
        // The failure may be reported after the view is gone or has moved on to another ad: the
        // guarded pointer covers the first case, the record the second. Holding the record also
        // keeps its address from being reused by a new one while they are compared.
        QPointer<AdView> self(this);
        AdRecord record = pick_.ad;
        auto failed = [self, record] {
            // A picture that cannot be had gives way to the ad's text.
            if (!self || self->pick_.ad != record)
                return;
            if (self->content_)
                self->content_->deleteLater();
            self->content_ = self->buildTextAd();
            self->stackLayout_->addWidget(self->content_, 0, 0, Qt::AlignCenter);
            self->relayout();
        };
        content_ = new CachedPicture(jsonTextOrEmpty(ad, "field_remote_media"),
                                     cover ? QStringLiteral("cover") : QStringLiteral("scaleDown"),
                                     failed, stack_);
        if (cover)
            content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        content_->setObjectName(QStringLiteral("adPicture"));
        // Without an alignment the picture fills the grid cell; centred, it keeps its own size.
        stackLayout_->addWidget(content_, 0, 0, cover ? Qt::Alignment() : Qt::AlignCenter);
    } else if (type == QLatin1String("text")) {
        content_ = buildTextAd();
        stackLayout_->addWidget(content_, 0, 0);
    } else {
        // Any other type gets an empty widget, so content_ is not null below.
        content_ = new QWidget(stack_);
        stackLayout_->addWidget(content_, 0, 0);
    }
    content_->installEventFilter(this);
    if (close_) {
        // The close button shares the grid cell with the content. New content is a later sibling
        // and would cover it, hence the raise after each rebuild.
        stackLayout_->addWidget(close_, 0, 0, Qt::AlignTop | Qt::AlignRight);
        close_->raise();
    }
    relayout();
}

QWidget* AdView::buildTextAd() {
    const QString body = jsonTextOrEmpty(*pick_.ad, "body");
    QWidget* box;
    if (body.isEmpty()) {
        box = new QWidget(stack_);
    } else {
        HtmlTextStyle style;
        style.fontPixelSize = 16;
        style.lineHeight = 1.38;
        style.margin = HtmlSides::all(0);
        style.background = QColor(Qt::white);
        style.colour = QColor(Qt::black);
        auto* view = new HtmlContentView(body, {{QStringLiteral("body"), style}},
                                         HtmlSizing::FillWidth, stack_);
        view->setObjectName(QStringLiteral("adText"));
        view->setFrameShape(QFrame::NoFrame);
        // A text view's mouse events arrive at its viewport, so the filter and the cursor have to
        // be set there for taps on the text to count.
        view->viewport()->installEventFilter(this);
        view->viewport()->setCursor(stack_->cursor());
        // A text ad is black on white on any page.
        view->setStyleSheet(QStringLiteral("QTextBrowser { background: white; }"));
        box = view;
    }
    box->setMinimumHeight(overlay_ ? 45 : 0);
    return box;
}

void AdView::startAdDisplayTimer() {
    // A display time of 0 starts no timer and lets an overlay be closed at once. A banner gets at
    // least one tick, since the end of its countdown is what hands the slot on.
    displayCountdown_ = adFieldNumber(*pick_.ad, "field_display_time", 0, 0);
    if (!overlay_ && displayCountdown_ < 1)
        displayCountdown_ = 1;
    if (displayTimer_) {
        displayTimer_->deleteLater();
        displayTimer_ = nullptr;
    }
    if (displayCountdown_ <= 0)
        return;
    displayTimer_ = new QTimer(this);
    // A tick is one second in an overlay and by default one minute in a banner: a display time of
    // 2 locks the close button for 2 seconds or keeps the banner for 2 minutes.
    const int multiplier = std::max(1, remoteConfigInt("ads_banner_time_multiplier", 60));
    displayTimer_->setInterval(overlay_ ? adTiming().second : adTiming().second * multiplier);
    connect(displayTimer_, &QTimer::timeout, this, &AdView::tickDisplay);
    displayTimer_->start();
}

std::chrono::milliseconds AdView::displayTickPeriod() const {
    return displayTimer_ && displayTimer_->isActive()
               ? std::chrono::milliseconds(displayTimer_->interval())
               : std::chrono::milliseconds(0);
}

void AdView::tickDisplay() {
    displayCountdown_ -= 1;
    if (overlay_)
        refreshCloseLabel();
    if (displayCountdown_ >= 1)
        return;
    if (displayTimer_)
        displayTimer_->stop();
    if (!overlay_ && !released_) {
        // The slot is free and the flag set before the host is told, so a pick made inside closed_
        // can find the next ad. Nothing touches the view after that call.
        released_ = true;
        adRegistry().releaseAdSlot(pick_.slot);
        if (closed_)
            closed_();
    }
}

// Does not look at the display countdown: when this one runs out first, the overlay goes while its
// close button is still locked.
void AdView::tickAutoDismiss() {
    dismissCountdown_ -= 1;
    if (dismissCountdown_ > 0) {
        refreshCloseLabel();
        return;
    }
    if (dismissTimer_)
        dismissTimer_->stop();
    logEvent("ad_dismissed", 0);
    removeOverlay();
}

// The dismiss countdown takes precedence. With a dismiss time of 10 and a display time of 3 the
// label counts from 10 without the icon, and from 7 on the icon stands beside the number, as the
// ad can then be closed. With a display time alone the number gives way to the bare icon at 0.
void AdView::refreshCloseLabel() {
    if (!close_)
        return;
    const auto number = [](int value) {
        return Placeholders{{QStringLiteral("time"), QString::number(value)}};
    };
    if (dismissCountdown_ < 1 && displayCountdown_ < 1)
        close_->setLabel({}, true);
    else if (dismissCountdown_ < 1)
        close_->setLabel(translate(QStringLiteral("ads_display_time"),
                                   QString::number(displayCountdown_), number(displayCountdown_)),
                         false);
    else
        close_->setLabel(translate(QStringLiteral("ads_dismiss_time"),
                                   QString::number(dismissCountdown_), number(dismissCountdown_)),
                         displayCountdown_ < 1);
    relayout();
}

void AdView::closeAdOverlay() {
    if (displayCountdown_ >= 1)
        return;
    if (!overlay_)
        return;
    // The duration is the dismiss time left: 10 seconds closed after 3 ticks report 7, and an ad
    // without auto-dismiss reports 0.
    logEvent("ad_closed", std::max(0, dismissCountdown_));
    removeOverlay();
}

void AdView::removeOverlay() {
    // A click and the dismiss timer can both arrive before the deferred deletion, and one removal
    // is enough. The slot and the overlay count are settled later, in the destructor.
    if (closing_)
        return;
    closing_ = true;
    hide();
    deleteLater();
}

void AdView::tapAd() {
    // An ad without a link opens nothing, but the tap is still reported.
    const QString link = jsonTextOrEmpty(*pick_.ad, "field_link");
    if (!link.isEmpty()) {
        OpenLinkOptions options;
        options.eventName = QStringLiteral("launch_url_ad");
        options.eventParams = {{"region", toStd(pick_.slot)},
                               {"title", toStd(jsonTextOrEmpty(*pick_.ad, "title"))}};
        options.linkContext = this;
        detach(openLinkOrRoute(link, std::move(options)));
    }
    logEvent("ad_tapped");
}

// The flag, which tickDisplay and checkBannerTarget set as well, makes one claim give one release
// whichever path comes first.
void AdView::releaseSlot() {
    if (released_)
        return;
    released_ = true;
    adRegistry().releaseAdSlot(pick_.slot);
}

void AdView::logEvent(const char* name, int duration) {
    auto analytics = registry().get<AnalyticsService>();
    if (!analytics)
        return;
    Json parameters = {{"region", toStd(pick_.slot)},
                       {"title", toStd(jsonTextOrEmpty(*pick_.ad, "title"))}};
    // The default of -1 leaves the parameter out, while 0 is a real value and is sent.
    if (duration >= 0)
        parameters["duration"] = duration;
    detach(analytics->logEvent(QString::fromLatin1(name), std::move(parameters)));
}

void AdView::logAdImpression() {
    const QString title = jsonTextOrEmpty(*pick_.ad, "title");
    // The titles gather over the view's life: a banner updated from A to B and back to A reports
    // each title once.
    if (impressionTitles_.contains(title))
        return;
    impressionTitles_.insert(title);
    logEvent("ad_impression");
}

void AdView::checkBannerTarget() {
    if (overlay_ || released_)
        return;
    const AdAudience audience = currentAdAudience();
    if (adTargetsUser(*pick_.ad, audience.admin, audience.userType))
        return;
    if (displayTimer_)
        displayTimer_->stop();
    released_ = true;
    adRegistry().releaseAdSlot(pick_.slot);
    // This runs inside the user model's signal, so the host is told from the event loop. With the
    // view as context the call is dropped if the view is destroyed first.
    if (closed_)
        QTimer::singleShot(0, this, [this] {
            if (closed_)
                closed_();
        });
}

void AdView::followLanguage() {
    // A banner gives its slot back once the language changes; its host picks again.
    if (!overlay_ && startLanguage_ != appGlobals().currentLanguage)
        releaseSlot();
}

void AdView::relayout() {
    if (!overlay_) {
        updateGeometry();
        return;
    }
    if (overlayOn_)
        setGeometry(overlayOn_->rect());
    const QRect area = rect();
    if (layout_ == AdLayout::FullScreen) {
        stack_->setGeometry(area);
        clearMask();
    } else {
        // On an 800 by 600 screen the margins leave 720 by 552 at (40, 24). Content 200 high then
        // gives a box 720 wide whose top is 24 + (552 - 200) / 2 = 200, centred on the screen.
        const QRect inside = area.adjusted(40, 24, -40, -24);
        const int width = inside.width();
        QSize hint = stack_->sizeHint();
        int height = stack_->hasHeightForWidth() ? stack_->heightForWidth(width) : hint.height();
        // Wrapped text grows taller as the width shrinks, so the content is asked for its height
        // at this width and the larger value counts.
        if (content_ && content_->hasHeightForWidth())
            height = std::max(height, content_->heightForWidth(width));
        height = std::clamp(height, close_ ? close_->sizeHint().height() : 0, inside.height());
        const QRect box(inside.left(), inside.top() + (inside.height() - height) / 2, width,
                        height);
        stack_->setGeometry(box);
        // Without a scrim the screen around the dialog stays usable.
        if (layout_ == AdLayout::FloatingDialog)
            setMask(QRegion(box));
        else
            clearMask();
    }
    update();
}

void AdView::paintEvent(QPaintEvent*) {
    if (!overlay_)
        return;
    // A floating dialog paints nothing here; a plain dialog gets a half-transparent scrim.
    QPainter painter(this);
    if (layout_ == AdLayout::FullScreen)
        painter.fillRect(rect(), Qt::black);
    else if (layout_ == AdLayout::Dialog)
        painter.fillRect(rect(), QColor::fromRgba(0x8A000000));
}

void AdView::mouseReleaseEvent(QMouseEvent* event) {
    // The scrim takes taps and does nothing with them; the full-screen area is the ad.
    if (overlay_ && layout_ == AdLayout::FullScreen)
        tapAd();
    event->accept();
}

bool AdView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == overlayOn_ && event->type() == QEvent::Resize) ||
        (watched == content_ && event->type() == QEvent::LayoutRequest)) {
        relayout();
    } else if (event->type() == QEvent::MouseButtonRelease && watched != overlayOn_ &&
               watched != content_) {
        // A release on content_ itself is left out above: one it does not handle goes on to its
        // parent stack_ and is counted there, so counting both would open the link twice.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A link inside the ad's text opens through the text alone, not the ad's link as well.
        if (mouse->button() == Qt::LeftButton && !isTextLinkAt(watched, mouse->position())) {
            tapAd();
            // Passed on, the release would reach this view's mouseReleaseEvent, which taps again
            // in full-screen mode. Other widgets still get theirs, so the text view can finish its
            // own handling.
            if (watched == stack_)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool AdView::isTextLinkAt(QObject* watched, QPointF position) const {
    // A picture or an empty box fails the cast and has no links. anchorAt expects viewport
    // coordinates, so a release on another widget gives false.
    auto* text = qobject_cast<HtmlContentView*>(content_);
    return text && watched == text->viewport() && !text->anchorAt(position.toPoint()).isEmpty();
}

// --- showAdForSlot -----------------------------------------------------------------------------

QCoro::Task<> showAdForSlot(QString slot) {
    // Tested again after each wait, since the screen can go away while the coroutine is suspended.
    QPointer<QWidget> context = navigatorContext();
    if (!context)
        co_return;
    // One ad of a slot at a time, also while it is on its way: the asks that come meanwhile
    // (three connects under an open dialog) show nothing more.
    if (slotsOnTheirWay().contains(slot))
        co_return;
    std::optional<AdPick> pick = adRegistry().pickAdForSlot(slot);
    if (!pick)
        co_return;
    // The slot is claimed only when the view starts, so until then this name is what turns other
    // asks away. It is removed on every return below.
    const SlotOnItsWay onItsWay(slot);
    const bool ready = co_await adContentReady(*pick);
    if (!ready || !context || !isMounted(context))
        co_return;
    // Never over a dialog, a sheet or another overlay: the ad waits until they have closed.
    const bool turn = co_await waitForOverlayTurn();
    if (!turn || !context || !isMounted(context))
        co_return;
    // The slot is looked at again now: its ad may be on screen, or the rotation may have moved.
    pick = adRegistry().pickAdForSlot(slot);
    // The second pick can be another image ad whose picture was not waited for, so the cache is
    // asked again; a miss ends the ask without a retry.
    if (!pick || !adContentCached(*pick))
        co_return;
    coverScreens(new AdView(std::move(*pick), context.data()));
}

} // namespace tesk
