#pragma once

#include "core/completer.h"
#include "core/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace tesk {

// The received tour record made into the kept form: pictures, pages and targets as lists, the
// next step's label as plain text, the extra configuration as a map. None for a record without
// an identifier or one this client does not show (version, app, channel).
std::optional<Json> normaliseTourRecord(const Json& received);

// Tours are for the user types their target lists, as ads are.
bool tourTargetsUser(const Json& tour, bool admin, const QString& userType);

// The pending tours of a page merged into one series: every key of each tour (a later one wins),
// plus "nids", "medias" (all pictures, tour after tour), "configIndexList" (the tour of each
// picture) and "configs" (each tour's extra configuration).
Json mergeTours(const QList<Json>& tours);

// A position of a tour's extra configuration: distances from the screen's edges, none where not
// given; `align` only for the skip control (-1 left, 0 centre, 1 right).
struct TourPosition {
    std::optional<double> top, bottom, left, right;
    std::optional<int> align;
};
// `value` when it is a non-empty map, else `defaults`; with neither a top nor a bottom the
// default side is 0.
TourPosition parseTourPosition(const Json& value, const Json& defaults,
                               const QString& defaultSide = QStringLiteral("top"),
                               bool withAlign = false);
int resolveSkipAlign(std::optional<QString> align, const Json& source);

// The shown record, the preference "tours": page name to the identifiers of the tours shown
// there. Anything unreadable counts as empty.
Json readShownTours();
// Adds the merged tour's identifiers to the page's list.
void markTourShown(const QString& page, const Json& mergedTour);

// The guided tours of every language by page, in memory for the life of the process.
class TourRegistry {
public:
    // Loads the tours of `language` (the current one when empty) when they are due; true when
    // the current language's tours were loaded.
    QCoro::Task<bool> loadTours(QString language = {});
    void fileTours(const QString& language, const QList<Json>& records);

    // The page's tours, in order, not yet shown there and meant for the current user.
    QList<Json> pendingToursForPage(const QString& page) const;
    // The merged tour of the page; fetches its pictures ahead while a screen is up.
    Json buildTourForPage(const QString& page) const;
    bool pageHasPendingTour(const QString& page) const;
    void prepareAllTours() const;

    // Given at the first load of the current language.
    Completer<>& toursLoaded() { return toursLoaded_; }
    bool tourOnScreen = false;

private:
    QHash<QString, QHash<QString, QList<Json>>> toursByLanguage_;
    Completer<> toursLoaded_;
};

TourRegistry& tourRegistry();

} // namespace tesk
