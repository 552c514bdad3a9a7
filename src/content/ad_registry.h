#pragma once

#include "core/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

// One ad record as the registry keeps it. A record filed under several slots is one object, so
// a change the ad view makes (an image ad without a picture becomes a text ad) holds in every
// slot.
using AdRecord = std::shared_ptr<Json>;

// A slot's pick: the slot it was picked for and the ad.
struct AdPick {
    QString slot;
    AdRecord ad;
};

// Who the ads are for: the user type ("anonymous", "guest", "new", "free", "free_purchased" or a
// plan type) and whether the user is an administrator.
struct AdAudience {
    QString userType = QStringLiteral("free");
    bool admin = false;
};
// The user of the screen tree; without a screen, a "free" user who is no administrator.
AdAudience currentAdAudience();

// A "|"-separated field as a list: no change of case, empty parts kept (a missing field gives
// one empty part).
QStringList splitAdField(const Json& record, const char* key);
// A numeric field read as a whole number: missing or no number gives `fallback`, and the result
// is at least `minimum`.
int adFieldNumber(const Json& record, const char* key, int fallback, int minimum);

// The received record made into the kept form: title as plain text, links made absolute, region,
// target and behaviour as lists, weights and times as numbers, the extra configuration as a map.
// None for a record this client does not show (type, version, app, channel).
std::optional<Json> normaliseAdRecord(const Json& received);

// Ads are for the user types their target lists; "admin" narrows them to administrators and
// "admin_exclude" keeps administrators out.
bool adTargetsUser(const Json& ad, bool admin, const QString& userType);

// The index into `weights` (each at least 1) the rotation counter points at, and the index that
// comes after it.
struct RotationStep {
    int chosen = 0;
    int next = 0;
};
RotationStep rotationStep(const QList<int>& weights, qint64 counter);

// The ads of every language by slot, the rotation and on-screen counts per slot, in memory for
// the life of the process.
class AdRegistry : public QObject {
    Q_OBJECT
public:
    // Loads the ads of `language` (the current one when empty) when they are due; true when the
    // current language's ads were loaded.
    QCoro::Task<bool> loadAds(QString language = {});
    // Picks every slot of the current language with force, which fetches their pictures ahead.
    void prepareAllAdSlots();

    // The next ad of the slot; none while an ad of the slot is on screen unless `force`.
    std::optional<AdPick> pickAdForSlot(const QString& slot, bool force = false);
    // The slot's ads, in order, that the current user may see.
    QList<AdRecord> adsForSlot(const QString& slot) const;

    bool isAdSlotOnScreen(const QString& slot) const;
    // An ad view of the slot starts: it counts as on screen and the rotation moves on.
    void claimAdSlot(const QString& slot);
    void releaseAdSlot(const QString& slot);
    qint64 rotationCounter(const QString& slot) const { return rotationCounters_.value(slot); }

    // Fetches the picture of an image ad into the image cache; only while a screen is up.
    void precacheAdImage(const Json& ad) const;

    // The ad units that failed to fill; the configuration's apply clears them.
    QSet<QString>& failedAdUnits() { return failedAdUnits_; }

    // Files already normalised records under their slots for `language`, replacing what it held.
    void fileAds(const QString& language, const QList<Json>& records);
    // The slots of the current language that hold ads.
    QStringList adSlots() const;

signals:
    // The ads of the current language were loaded, or an overlay ad left the screen: the
    // screens showing ads pick again.
    void changed();

private:
    QHash<QString, QHash<QString, QList<AdRecord>>> adsByLanguage_;
    QHash<QString, qint64> rotationCounters_;
    QHash<QString, int> onScreenCounts_;
    QSet<QString> failedAdUnits_;
};

AdRegistry& adRegistry();

// The overlay ads on screen; guided tours wait while there is one.
int& overlayAdsOnScreen();

} // namespace tesk
