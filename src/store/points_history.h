#pragma once

#include "account/user_model.h"
#include "core/json.h"

#include <QPointer>

#include <QCoroTask>

namespace tesk {

// The user's points history: the service's entries, each with "date" (the "created" time as
// ISO 8601 in UTC with milliseconds, so that texts sort as times; null when it does not read),
// "activity" (a translation key) and, for some, "activityItem" (a text) added.

// The entry with the three keys added; a "desc" beginning with "{" is read as a description
// object, any other "desc" is the item itself.
Json normalizePointsHistoryEntry(Json entry);

// Loads the history into the user model, newest first and undated entries last, and notifies
// its listeners. A load while one runs does nothing; an entry that is not a map is skipped; a
// failure keeps the list and goes to the model's error handler.
QCoro::Task<> loadPointsHistory(QPointer<UserModel> users);

} // namespace tesk
