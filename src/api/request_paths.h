#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

// The path to send: in mode "1" the legacy path, else the current one; in the TCP mode the TCP
// path, else the current, else the legacy one; in any other mode the current path, else the
// legacy one. "" when the mode's choices are all absent. Without a mode, the current API mode.
QString choosePath(std::optional<QString> currentPath, std::optional<QString> legacyPath = {},
                   std::optional<QString> tcpPath = {}, std::optional<QString> mode = {});

// "&" when `text` already holds "?", else "?".
QString querySeparator(const QString& text);
// key=value pairs joined with "&", keys and values as their plain text (no percent-encoding):
// a value as jsonValueText gives it, so null goes as "null".
QString encodeQueryParams(const Json& map);
// The pairs preceded by `separator` when both are non-empty.
QString buildQueryString(const Json& map, const QString& separator);

// The pairs of a GET request: as encodeQueryParams, except that "&", "#" and "+" inside a key or
// a value are percent-encoded by encodeFullAddress (an "&" would add a parameter, a "#" would cut
// the signature off, a "+" would read as a blank). "=" stays: a pair splits at its first "=".
QString encodeGetParams(const Json& map);
QString buildGetQueryString(const Json& map, const QString& separator);

// Percent-encodes, as UTF-8, every character outside the unreserved and reserved characters of
// a URI: "&", "=", "?", "/", "#", ":", "$", "," and "+" stay, a blank, "%", "|" and the brackets
// do not. Characters marked by encodeGetParams become their percent-encoded forms.
QString encodeFullAddress(const QString& text);

// Where a request goes: the base (the chosen or the given host, "" for a full address) and the
// path with its query, before encoding.
struct RequestTarget {
    QString base;
    QString path;
    QString encodedPath() const { return encodeFullAddress(path); }
    QString address() const { return base + encodedPath(); }
};

// The base is "" with `useGivenHost`, else the chosen host. A given `host` replaces the base and
// its length is cut off the front of `path` (callers pass the host's text followed by the path).
// Then, unless `useGivenHost` or the path is empty, the path gets a leading "/".
RequestTarget requestTarget(const QString& path, bool useGivenHost, const QString& host);

} // namespace tesk
