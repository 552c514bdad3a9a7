#pragma once

#include "account/screens/guest_offer.h"
#include "connection/home_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QMouseEvent;
class QScrollArea;
class QVBoxLayout;

namespace tesk {

class AsyncAssetImage;
class ConnectButton;
class HomeLocationCard;
class IconButton;
class MaterialIconView;
class PageScaffold;
class PlanStatusCard;
class RoundGlowButton;
class TickerText;
class WebSearchBox;

// The screen of the route "home": the connection status, the connect button in the colour of the
// routing mode, the selected location, the footer cards and the bar's actions. It attaches itself
// to the process's home state, which the connect flow drives, and rebuilds what it shows whenever
// that state changes.
class HomePage : public QWidget, public HomeView, public GuestOfferHome {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    HomeState* state() const { return state_.get(); }

    RoundGlowButton* glowButton() const { return glow_; }
    // What a press on the ring reaches: the place holder over the button, which hands it on.
    QWidget* connectArea() const { return connectArea_; }
    ConnectButton* connectButton() const { return ring_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* unverifiedRow() const { return unverified_; }
    IconButton* signInButton() const { return signIn_; }
    PlanStatusCard* planCard() const { return planCard_; }
    HomeLocationCard* locationCard() const { return location_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The mode colour the ring shows now (before its opacity).
    QColor modeColour() const;

    // HomeView
    bool isMounted() const override;
    bool isHomeRouteCurrent() const override;
    bool usesSecondBrandTheme() const override;
    void showConnectionFailedDialog() override;
    void showNodeFailedDialog() override;
    QCoro::Task<> showPlanExpiredDialog(bool signedIn) override;
    QCoro::Task<> showNoLocationDialog(std::optional<QString> accessType) override;
    void offerGuestMode(bool connectAfter) override;
    void showAccountRequiredSheet() override;
    void openTopSitesAfterConnect() override;
    void showHomeNotice(bool changedText) override;

    // GuestOfferHome
    QWidget* homeView() override { return this; }
    bool guestBusy() const override;
    void setGuestBusy(bool busy) override;
    QCoro::Task<> reloadNodesForGuest() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildLeading();
    QWidget* buildBody();
    QWidget* buildTopBlock();
    QWidget* buildCardsRow();
    QWidget* buildConnectArea();
    QWidget* buildStatusBlock();
    void placeGlowButton();
    bool forwardToGlowButton(QMouseEvent* event);
    void rebuildTopBlock();
    void rebuildActions();
    void refresh();
    void refreshFooter();
    void refreshSignIn();
    void onSignInPressed();
    void afterFirstFrame();

    std::shared_ptr<HomeState> state_;
    PageScaffold* page_ = nullptr;
    QWidget* actionsRow_ = nullptr;
    IconButton* menu_ = nullptr;
    IconButton* signIn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* topBlock_ = nullptr;
    QBoxLayout* topLayout_ = nullptr;
    PlanStatusCard* planCard_ = nullptr;
    RoundGlowButton* glow_ = nullptr;
    QWidget* connectArea_ = nullptr;
    QWidget* mainBlock_ = nullptr;
    QWidget* ringBackground_ = nullptr;
    ConnectButton* ring_ = nullptr;
    AsyncAssetImage* picture_ = nullptr;
    std::optional<QString> pictureShown_;
    QLabel* status_ = nullptr;
    QWidget* unverified_ = nullptr;
    HomeLocationCard* location_ = nullptr;
    QWidget* inlineFooter_ = nullptr;
    QWidget* anchoredFooter_ = nullptr;
    QWidget* footerSpacer_ = nullptr;
    std::optional<Json> footerAd_;
    QPointer<QWidget> footerView_;
    bool footerAnchored_ = false;
    bool routeOnTop_ = true;
    bool firstFrameDone_ = false;
    bool closing_ = false;
    // A guest start of this screen is under way (it ends with the screen).
    bool guestBusy_ = false;
};

} // namespace tesk
