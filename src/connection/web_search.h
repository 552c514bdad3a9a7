#pragma once

#include <QString>

namespace tesk {

// What the home search box opens for a typed text: the text itself when it is an address with a
// scheme, "https://" and the text when it looks like a host name or an IPv4 address (the remote
// "url_regex", else the built-in pattern), otherwise the search address with the text as its
// query.
QString webSearchTarget(const QString& text);

// Whether a text looks like an address without a scheme. An empty pattern matches nothing; the
// pattern is the remote "url_regex" unless one is given.
bool isUrlInput(const QString& text);
bool isUrlInput(const QString& text, const QString& pattern);

// The built-in address pattern.
const QString& defaultUrlPattern();

} // namespace tesk
