#pragma once

#include "content/web_contents.h"
#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// The records of a kind for `language` when the refresh rule says they are due: the loading
// flag is held while the fetch runs and the fetch time recorded. None when they are not due or
// the fetch failed.
QCoro::Task<std::optional<Json>> fetchDueWebContents(WebContentKind kind, QString language);

} // namespace tesk
