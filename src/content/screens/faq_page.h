#pragma once

#include "content/screens/content_routes.h"
#include "ui/page_scaffold.h"

#include <QPointer>

#include <QCoroTask>

class QVBoxLayout;

namespace tesk {

class FaqEntryTile;

// The FAQ of the current language by category, each entry opening to its answer. Opening the
// screen loads the FAQ when it is due and opens the entries the route names by title. While the
// language has no entries the screen offers a forced reload.
class FaqPage : public PageScaffold {
    Q_OBJECT
public:
    explicit FaqPage(FaqRouteArgs args, QWidget* parent = nullptr);

    const FaqRouteArgs& routeArgs() const { return args_; }
    bool isLoading() const { return loading_; }
    QList<FaqEntryTile*> entryTiles() const;

private:
    void rebuild();
    void addLoadBlock(bool empty);
    static QCoro::Task<> load(QPointer<FaqPage> self, bool force);
    // The FAQ site button shows once the link opener takes the configured "faq_link".
    static QCoro::Task<> checkMoreLink(QPointer<FaqPage> self);
    // Keeps an entry's state in the model's map, where the next rebuild reads it.
    void storeExpanded(const QString& category, int index, bool expanded);

    FaqRouteArgs args_;
    bool loading_ = false;
    bool moreLinkOpens_ = false;
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

} // namespace tesk
