/*
 * Tests texts for markup with a regular expression that the remote configuration can replace: one
 * overload picks the pattern, the other matches it.
 */
#include "core/html_tags.h"

#include "core/app_globals.h"
#include "core/json.h"

#include <QHash>
#include <QRegularExpression>

namespace tesk {

QString defaultHtmlCheckPattern() {
    return QStringLiteral(R"(</(?:"[^"]*"|'[^']*'|[^'">])*>)");
}

bool containsHtmlTags(const QString& text, const QString& pattern) {
    if (text.isEmpty() || pattern.isEmpty())
        return false;
    // Remote patterns repeat; compiling each once keeps long dialogs cheap.
    static QHash<QString, QRegularExpression> compiled;
    // Invalid patterns are kept in the cache too, so they are compiled once and then stopped by
    // the validity check.
    auto found = compiled.find(pattern);
    if (found == compiled.end())
        found = compiled.insert(pattern, QRegularExpression(pattern));
    if (!found->isValid())
        return false;
    return found->match(text).hasMatch();
}

bool containsHtmlTags(const QString& text) {
    const Json& config = appGlobals().remoteConfig;
    QString pattern = defaultHtmlCheckPattern();
    if (config.is_object()) {
        const auto entry = config.find("html_check_regex");
        // A non-string value leaves the default in place, while an empty string replaces it and
        // turns the check off.
        if (entry != config.end() && entry->is_string())
            pattern = fromStd(entry->get<std::string>());
    }
    return containsHtmlTags(text, pattern);
}

} // namespace tesk
