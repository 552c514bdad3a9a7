#pragma once

#include "core/json.h"
#include "core/locale_model.h"

#include <QObject>

namespace tesk {

// The FAQ and the top sites of a language as the LocaleModel keeps them: category to the list
// of its entries, categories in the order they first occur, entries in the answer's order.

// FAQ records for this app: title and category as plain text, the answer parts with their links
// rewritten, and "field_links" (objects separated by commas) as a list whose "uri" is absolute
// and whose "title" is plain text; null when there are none, the text as it came when it is no
// JSON. Filled into `categories` record by record.
void fillFaqCategories(Json& categories, const Json& records);
// Top-site records for this app and channel: the logo through the API host, the first of the
// "|"-separated links, title as plain text, body with its links rewritten. A promoted site
// ("promote" true, 1 or on) stands under "featured" as well as under its category.
void fillTopSiteCategories(Json& categories, const Json& records);

// Announces each fill of the FAQ or the top sites of a language, so that the screens showing
// them rebuild.
class LocaleContentsNotifier : public QObject {
    Q_OBJECT
signals:
    void loaded();
};
LocaleContentsNotifier& localeContentsNotifier();

// Loads both for the model's current language through the web contents feeds, with the refresh
// rule of each; registered for the LocaleModel.
class WebLocaleContentLoader : public LocaleContentLoader {
public:
    QCoro::Task<> loadFaq(QPointer<LocaleModel> model, bool force) override;
    QCoro::Task<> loadTopSites(QPointer<LocaleModel> model, bool force) override;
};

} // namespace tesk
