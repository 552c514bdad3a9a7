/*
 * Fetches the user's points history and prepares its entries for display. loadPointsHistory marks
 * the load as running, awaits the service and passes each map through normalizePointsHistoryEntry,
 * which derives the added keys from the entry's own created, desc and type. The model pointer is
 * tested again after the await, since the model may be gone by then. While the model lives, both
 * the normal end and the failure path clear the loading mark, without which later loads would
 * return at once.
 */
#include "store/points_history.h"

#include "account/account_requests.h"
#include "api/refresh_bookkeeping.h"
#include "core/app_globals.h"
#include "store/store_requests.h"

#include <utility>

namespace tesk {
namespace {

Json dateOf(const Json& entry) {
    const std::optional<QString> created = jsonText(entry, "created");
    const std::optional<QDateTime> time = created ? parseUtcTime(*created) : std::nullopt;
    if (!time)
        return nullptr;
    return toStd(time->toUTC().toString(Qt::ISODateWithMs));
}

// The description object of "desc": none for a plain text or one that does not decode to a map.
std::optional<Json> descriptionOf(Json& entry) {
    const Json* desc = jsonAt(entry, {"desc"});
    const QString text = desc ? jsonValueText(*desc) : QString();
    if (desc && (text.isEmpty() || !text.startsWith(u'{'))) {
        // Writes into the caller's entry: a plain text becomes the item here, and with no
        // description returned the branches by type leave it in place.
        entry["activityItem"] = *desc;
        return std::nullopt;
    }
    // An absent desc goes on as an empty map, so the result is a description without a name, not
    // none.
    std::optional<Json> decoded = parseJson(desc ? text : QStringLiteral("{}"));
    // Text that starts with a brace but does not decode to a map gives no description and no
    // activityItem either.
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return decoded;
}

// The text of a map of names per language under the current language, else under "cn".
Json nameForLanguage(const Json& names) {
    if (!names.is_object())
        return nullptr;
    for (const QString& language : {appGlobals().currentLanguage, QStringLiteral("cn")}) {
        if (const std::optional<QString> name = jsonText(names, toStd(language).c_str()))
            return toStd(*name);
    }
    return nullptr;
}

} // namespace

Json normalizePointsHistoryEntry(Json entry) {
    if (!entry.is_object())
        return entry;
    entry["date"] = dateOf(entry);
    const std::optional<Json> description = descriptionOf(entry);
    const QString type = jsonTextOrEmpty(entry, "type");
    if (type == QLatin1String("referral")) {
        entry["activity"] = "history_user_signup";
        // A description without a name sets the item to null rather than leaving the key out.
        if (description)
            entry["activityItem"] = description->value("name", Json());
    } else if (type == QLatin1String("redeem")) {
        entry["activity"] = "history_redeem";
        // Here the name is itself a map by language, unlike the plain value a referral carries; a
        // missing name ends as null.
        if (description)
            entry["activityItem"] = nameForLanguage(description->value("name", Json()));
    } else if (type == QLatin1String("referee_buy")) {
        entry["activity"] = "referee_buy_desc";
    } else if (type == QLatin1String("adjustment")) {
        entry["activity"] = "point_adjustment_desc";
    } else {
        entry["activity"] = "not_applicable";
    }
    return entry;
}

QCoro::Task<> loadPointsHistory(QPointer<UserModel> users) {
    // No await lies between this test and the mark below, so a second call on the same thread
    // finds the load already running.
    if (!users || users->pointsHistoryLoading())
        co_return;
    users->setPointsHistoryLoading(true);
    const QString token = users->user() ? users->user()->token : QString();
    try {
        const Json answer = co_await requestPointsHistory(accountClient(), token);
        if (!users)
            co_return;
        // Starts empty, so an answer without a list replaces the old history with an empty one.
        Json entries = Json::array();
        if (const Json* list = jsonAt(answer, {"points_histories"}); list && list->is_array()) {
            for (const Json& entry : *list) {
                if (entry.is_object())
                    entries.push_back(normalizePointsHistoryEntry(entry));
            }
        }
        users->setPointsHistory(std::move(entries));
        // Cleared before the listeners are told, so that they see the new list and a finished load
        // together.
        users->setPointsHistoryLoading(false);
        users->notifyListeners();
    } catch (...) {
        if (!users)
            co_return;
        users->setPointsHistoryLoading(false);
        users->handleUserError(std::current_exception());
    }
}

} // namespace tesk
