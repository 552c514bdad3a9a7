#pragma once

#include "content/ad_registry.h"
#include "content/screens/focus_painted.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>

class QGridLayout;
class QTimer;

namespace tesk {

// The ticks of the ad views: one second of countdown, and the wait between two checks of the
// image cache before an overlay image ad shows. Tests stretch them and tick by hand.
struct AdTiming {
    std::chrono::milliseconds second{1000};
    std::chrono::milliseconds cacheRetry{1000};
};
AdTiming& adTiming();

// How an overlay ad covers the screen.
enum class AdLayout { FullScreen = 0, Dialog = 1, FloatingDialog = 2 };

class AdCloseButton;

// One ad of the registry, as a banner inside a screen or as an overlay above everything. It
// holds its slot while it shows (the slot gives no pick meanwhile and each start moves the
// slot's rotation), counts its display time down (an overlay cannot be closed before; a banner
// then hands over to the next ad through `closed`) and an overlay's auto-dismiss time. A tap
// opens the ad's link through the link opener and never closes the ad.
class AdView : public QWidget {
    Q_OBJECT
public:
    // An overlay covers `overlayOn` (the navigator's context); a banner has none and is laid out
    // by its host.
    AdView(AdPick pick, QWidget* overlayOn, std::function<void()> closed = {},
           QWidget* parent = nullptr);
    ~AdView() override;

    bool isOverlay() const { return overlay_; }
    const AdPick& pick() const { return pick_; }
    // The host built the view again with `pick`: the same ad keeps running, another one starts.
    void updateAd(AdPick pick);

    AdLayout layoutMode() const { return layout_; }
    int displayCountdown() const { return displayCountdown_; }
    int autoDismissCountdown() const { return dismissCountdown_; }
    bool released() const { return released_; }
    // The display timer's period; 0 when none runs.
    std::chrono::milliseconds displayTickPeriod() const;
    QWidget* content() const { return content_; }
    AdCloseButton* closeButton() const { return close_; }

    // One tick of each countdown, as its timer gives it.
    void tickDisplay();
    void tickAutoDismiss();
    // The close button's action: nothing while the display time runs.
    void closeAdOverlay();
    // The tap on the ad.
    void tapAd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startAdView();
    void prepareAdContent();
    void buildContent();
    QWidget* buildTextAd();
    void startAdDisplayTimer();
    void refreshCloseLabel();
    void relayout();
    void releaseSlot();
    void logEvent(const char* name, int duration = -1);
    void logAdImpression();
    void removeOverlay();
    void checkBannerTarget();
    void followLanguage();
    // Whether a release on `watched` at `position` lands on a link of the ad's text.
    bool isTextLinkAt(QObject* watched, QPointF position) const;

    AdPick pick_;
    bool overlay_;
    QPointer<QWidget> overlayOn_;
    std::function<void()> closed_;
    QString startLanguage_;
    bool released_ = false;
    bool closing_ = false;
    AdLayout layout_ = AdLayout::Dialog;
    bool coverAllowed_ = false;
    QTimer* displayTimer_ = nullptr;
    QTimer* dismissTimer_ = nullptr;
    int displayCountdown_ = 0;
    int dismissCountdown_ = 0;
    QSet<QString> impressionTitles_;
    QWidget* stack_ = nullptr;
    QGridLayout* stackLayout_ = nullptr;
    QWidget* content_ = nullptr;
    AdCloseButton* close_ = nullptr;
};

// The round close control of an overlay ad: the display or dismiss countdown, the close icon,
// or both. "Go Back" released while it has the focus closes like a tap.
class AdCloseButton : public FocusPaintedWidget {
    Q_OBJECT
public:
    explicit AdCloseButton(QWidget* parent = nullptr);
    void setLabel(const QString& text, bool icon);
    QString text() const { return text_; }
    bool showsIcon() const { return icon_; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QString text_;
    bool icon_ = true;
};

// Shows the next ad of an overlay slot over the current screen: at once for a text ad, for an
// image ad once its picture is in the image cache (checked "ads_cache_attempts" times a second
// apart), never when the slot gives no pick.
QCoro::Task<> showAdForSlot(QString slot);

// The overlay ad views on screen now, oldest first.
QList<AdView*> overlayAdViews();

} // namespace tesk
