#pragma once

#include <QString>

namespace tesk {

// What a log line becomes before it reaches the file: the values of every query string and of
// every fragment that carries values are replaced, and so is the value after any name that
// speaks of a token, password, secret or signature (name=value, name: value, "name":"value"),
// and the credential after "Bearer" or "Basic". Names stay, so a line still says what it was
// about.
QString redactForLog(const QString& message);

// What replaces each value.
inline constexpr const char* kRedactedMark = "***";

} // namespace tesk
