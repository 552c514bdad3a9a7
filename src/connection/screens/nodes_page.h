#pragma once

// Qt first: moc skips the classes of a file that reads a coroutine header before any of Qt's.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "connection/screens/connection_routes.h"
#include "ui/tier_tab.h"

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace tesk {

class ApiClient;
class IconButton;
class NodeTierList;
class NodesModel;
class PageScaffold;
class TickerText;
class UserModel;

// Who the nodes screen works with; an empty field takes the app's own.
struct NodesPageParts {
    QPointer<NodesModel> nodes;           // the registered nodes model
    QPointer<UserModel> users;            // userModelOf()
    std::function<QString()> countryCode; // the registered country state's current code
    std::shared_ptr<ApiClient> client;    // the registered API client (its loading flags)
    // The configuration refresh and the node list load when the screen opens.
    bool loadOnStart = true;
};

// The screen of the route "nodes": one tab per node tier (the free or free signup tier, then
// "regular" and "vip", and for admins the other free tier), each a NodeTierList; the country
// button, the remote notice bar and a progress line while the node list loads.
class NodesPage : public QWidget {
    Q_OBJECT
public:
    explicit NodesPage(NodesRouteArgs args, NodesPageParts parts = {}, QWidget* parent = nullptr);
    ~NodesPage() override;

    PageScaffold* scaffold() const { return scaffold_; }
    int tabCount() const;
    int currentTab() const;
    void setCurrentTab(int index);
    TierTab* tab(int index) const;
    QStringList tabLabels() const;
    // The tier each tab shows, in tab order.
    QStringList tabTiers() const;
    NodeTierList* tierList(int index) const;
    IconButton* countryButton() const { return countryButton_; }
    QWidget* noticeBar() const { return noticeBar_; }
    TickerText* noticeText() const { return noticeText_; }
    QWidget* loadingBar() const { return loadingBar_; }

    // Shows everything again from the models (what their change notifications run).
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void start();
    void onDependenciesChanged();
    QString currentCountry() const;
    bool signupTierApplies() const;
    void rebuildTabs();
    void updateCountryButton();
    void updateNoticeBar();
    void updateLoadingBar();
    void showCountryDialog();
    void openNoticeLink();

    NodesPageParts parts_;
    int initialTab_ = 0;
    std::optional<QString> lastCountry_;
    PageScaffold* scaffold_ = nullptr;
    IconButton* countryButton_ = nullptr;
    QWidget* noticeBar_ = nullptr;
    TickerText* noticeText_ = nullptr;
    QWidget* tabRow_ = nullptr;
    QList<TierTab*> tabs_;
    QStackedWidget* stack_ = nullptr;
    QList<NodeTierList*> lists_;
    QWidget* loadingBar_ = nullptr;
    int current_ = 0;
};

} // namespace tesk
