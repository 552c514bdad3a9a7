#pragma once

#include "core/json.h"

#include <QString>

namespace tesk {

// The text content of a piece of HTML: tags dropped, character references decoded.
QString htmlToPlainText(const QString& text);

// Makes the links inside a web contents value absolute. Page links that begin with "/" go to
// the official web domain when one is configured, else to the API host's "/proxy/web-content/";
// "internal:" links go to the official domain, else to that proxy's language folder. Images go
// through the API host whenever one is known (`preferOfficial` off) and take the same proxy
// bases. Links that begin with "//" name their own host and stay.
//
// HTML mode rewrites the beginnings of every href="..." and src="..." value; plain mode reduces
// the value to plain text first and looks at its start only. Null stays null, a value that is no
// text comes back as its text; with neither a host nor an official domain the text is returned
// as it is.
Json rewriteWebContentUrls(const Json& value, bool htmlMode = false, bool preferOfficial = true);
QString rewriteWebContentText(const QString& text, bool htmlMode = false,
                              bool preferOfficial = true);

} // namespace tesk
