/*
 * Compares dotted version texts by their first three parts. The newer-than test and the range test
 * both go through parseVersion, so they read odd text alike, without an error. The shorter
 * isVersionOutsideRange fills in the client's own version.
 */
#include "core/version_range.h"

#include "core/app_globals.h"

#include <QStringList>
#include <QVersionNumber>

namespace tesk {
namespace {

int numberAt(const QStringList& parts, int index) {
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const int value = parts[index].trimmed().toInt(&ok);
    // A part must be a number as a whole: "1.2.3-beta" reads as 1.2.0.
    return ok ? value : 0;
}

} // namespace

ParsedVersion parseVersion(const QString& text) {
    const QStringList parts = text.trimmed().split(u'.');
    return {numberAt(parts, 0), numberAt(parts, 1), numberAt(parts, 2)};
}

bool isNewerVersion(const QString& a, const QString& b) {
    const auto number = [](const QString& text) {
        const ParsedVersion parts = parseVersion(text);
        return QVersionNumber(parts.major, parts.minor, parts.revision);
    };
    return QVersionNumber::compare(number(a), number(b)) > 0;
}

bool isVersionOutsideRange(const QString& version, const QString& maximum, const QString& minimum) {
    const ParsedVersion current = parseVersion(version);
    if (!minimum.trimmed().isEmpty() && parseVersion(minimum) > current)
        return true;
    // A version equal to a bound is inside. A blank maximum must be skipped, since it would parse
    // as 0.0.0 and shut out 1.0.0.
    if (!maximum.trimmed().isEmpty() && current > parseVersion(maximum))
        return true;
    return false;
}

bool isVersionOutsideRange(const QString& maximum, const QString& minimum) {
    return isVersionOutsideRange(appGlobals().appVersion(), maximum, minimum);
}

} // namespace tesk
