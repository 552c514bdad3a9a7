#pragma once

#include "content/screens/content_routes.h"
#include "core/json.h"
#include "ui/page_scaffold.h"

#include <QPointer>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace tesk {

class TopSiteCategoryList;

// The curated web sites of the current language by category, "featured" (as tiles) selected
// first. Opened by its route, or after a connect as a sheet over the home screen that closes
// itself after a 30-second countdown unless the user asks it to stay open.
class TopSitesPage : public PageScaffold {
    Q_OBJECT
public:
    explicit TopSitesPage(TopSitesRouteArgs args, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool showsOnConnect() const { return showOnConnect_; }
    bool staysOpen() const { return stayOpen_; }
    // The seconds left before the screen closes itself; none while no countdown runs.
    std::optional<int> countdown() const;
    const QString& selectedCategory() const { return selected_; }

    // The two switches, also what their check boxes hand on; none counts as false and true.
    void setSitesStayOpen(std::optional<bool> value);
    void setShowSitesOnConnect(std::optional<bool> value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void addSwitchRows();
    void addSites(const Json& categories);
    void addHeaderAd();
    void startCountdown();
    void stopCountdown();
    void tick();
    void updateCountdownText();
    void closeSelf();
    void fitCategoryList();
    static QCoro::Task<> load(QPointer<TopSitesPage> self, bool force);
    static QCoro::Task<> resolveMoreLink(QPointer<TopSitesPage> self);

    TopSitesRouteArgs args_;
    bool loading_ = true;
    bool moreAvailable_ = false;
    bool showOnConnect_ = true;
    bool stayOpen_ = false;
    int count_ = 30;
    QTimer* countdownTimer_ = nullptr;
    QString selected_ = QStringLiteral("featured");
    std::optional<Json> headerAd_;
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QWidget* adHolder_ = nullptr;
    QPointer<QWidget> adView_;
    QPointer<QLabel> secondsLabel_;
    QPointer<TopSiteCategoryList> categoryList_;
};

// Shows the top-sites screen after a connect as a sheet over the screens; completes when the
// sheet closes.
QCoro::Task<> showTopSitesSheet();

} // namespace tesk
