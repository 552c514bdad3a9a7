#pragma once

#include <QString>

#include <compare>

namespace tesk {

// A version text split into major, minor and revision; a missing or non-numeric part counts 0.
struct ParsedVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
    auto operator<=>(const ParsedVersion&) const = default;
};

ParsedVersion parseVersion(const QString& text);

// Whether version text `a` is newer than `b`, part by part (major, minor, revision); equal
// versions ("1.2" and "1.2.0") are not newer.
bool isNewerVersion(const QString& a, const QString& b);

// Whether the client's version (AppGlobals) lies outside [minimum, maximum]: older than a
// non-empty minimum or newer than a non-empty maximum. Empty bounds are ignored.
bool isVersionOutsideRange(const QString& maximum, const QString& minimum);
// The same against a given version.
bool isVersionOutsideRange(const QString& version, const QString& maximum, const QString& minimum);

} // namespace tesk
