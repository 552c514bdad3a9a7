#include "connection/web_search.h"

#include "core/logging.h"
#include "core/remote_switches.h"
#include "core/settings.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace tesk {
namespace {

bool hasScheme(const QString& text) {
    // Tolerant, as a browser's address bar is: characters an address cannot hold are escaped.
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && !url.scheme().isEmpty();
}

QString searchAddress() {
    return settings().text("webSearchAddress");
}

// Compiled patterns by text; a remote pattern that does not compile is logged once and then
// matches nothing.
const QRegularExpression* compiled(const QString& pattern) {
    static QHash<QString, QRegularExpression> cache;
    auto found = cache.find(pattern);
    if (found == cache.end()) {
        QRegularExpression expression(pattern);
        if (!expression.isValid())
            logDebug(QStringLiteral("url pattern does not compile: ") + expression.errorString());
        found = cache.insert(pattern, expression);
    }
    return found->isValid() ? &*found : nullptr;
}

} // namespace

const QString& defaultUrlPattern() {
    static const QString pattern = QStringLiteral(
        R"(^(?:(?:[a-zA-Z0-9-]+\.)+[a-zA-Z]{2,}|(?:\d{1,3}\.){3}\d{1,3})(?::[0-9]{1,5})?(?:\/[^\s]*)?(?:\?[^\s]*)?(?:#[^\s]*)?$)");
    return pattern;
}

bool isUrlInput(const QString& text, const QString& pattern) {
    if (text.isEmpty() || pattern.isEmpty())
        return false;
    const QRegularExpression* expression = compiled(pattern);
    return expression && expression->match(text).hasMatch();
}

bool isUrlInput(const QString& text) {
    return isUrlInput(text, remoteConfigValue("url_regex").value_or(defaultUrlPattern()));
}

QString webSearchTarget(const QString& text) {
    if (hasScheme(text))
        return text;
    if (isUrlInput(text)) {
        QString withScheme = QStringLiteral("https://") + text;
        if (hasScheme(withScheme))
            return withScheme;
    }
    // The words go in as one query value: "&" or "#" in them must not end it.
    return searchAddress() + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace tesk
