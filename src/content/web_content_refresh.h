#pragma once

#include "content/web_contents.h"

#include <QString>

namespace tesk {

class ApiClient;

// Whether a kind is due for `language`; never while a fetch of its key runs, for any language.
// Ads (6 hours) and tours (24 hours) age out unless the server's change time is known and older
// than the fetch. The FAQ and the top sites are fetched once per language, again only when the
// server says they changed, or whenever `force` asks.
bool webContentNeedsRefresh(ApiClient& client, WebContentKind kind, const QString& language,
                            bool force = false);

} // namespace tesk
