#include "content/link_rewriting.h"

#include "api/api_environment.h"
#include "api/backup_pages.h"
#include "api/host_lists.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/remote_switches.h"

#include <QUrl>

#include <optional>

namespace tesk {
namespace {

const QString kInternal = QStringLiteral("internal:");

// The API host the links go through: the fastest web host in the TCP mode (frames carry no
// pages), else the chosen host. Without a trailing "/".
std::optional<QString> hostBase() {
    auto& environment = apiEnvironment();
    std::optional<QString> host;
    if (environment.currentApiMode() == tcpModeWord())
        host = fastestWebHost();
    else if (environment.chosenHost.startsWith(QLatin1String("http")))
        host = environment.chosenHost;
    if (!host || host->isEmpty())
        return std::nullopt;
    while (host->endsWith(u'/'))
        host->chop(1);
    return host;
}

// Scheme, "://", authority and "/" of the configured official web domain; its path plays no
// part. A domain written without a scheme is an https one.
std::optional<QString> officialBase() {
    QString domain = remoteConfigState().officialWebDomain.trimmed();
    if (domain.isEmpty())
        return std::nullopt;
    if (!domain.contains(QLatin1String("://")))
        domain.prepend(domain.startsWith(QLatin1String("//")) ? QStringLiteral("https:")
                                                              : QStringLiteral("https://"));
    const QUrl url(domain, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    QString base = url.scheme() + QStringLiteral("://") + host;
    if (url.port() >= 0)
        base += u':' + QString::number(url.port());
    return base + u'/';
}

struct LinkBases {
    // Page links beginning with "/", and "internal:" page links.
    QString link;
    QString internal;
    // Image sources beginning with "/", and "internal:" image sources.
    QString content;
    QString contentLanguage;
};

std::optional<LinkBases> linkBases(bool preferOfficial) {
    const std::optional<QString> host = hostBase();
    std::optional<QString> official;
    if (preferOfficial || !host)
        official = officialBase();
    if (!host && !official)
        return std::nullopt;
    const QString language = QString(appGlobals().currentLanguage).replace(u'_', u'-');
    LinkBases bases;
    bases.content = host ? *host + QStringLiteral("/proxy/web-content/") : *official;
    bases.contentLanguage = bases.content + language + u'/';
    bases.link = official.value_or(bases.content);
    bases.internal = official.value_or(bases.contentLanguage);
    return bases;
}

// Whether `text` at `at` begins a rewritable link beginning `start`: "/" not followed by a
// second "/", or "internal:".
bool beginsWith(const QString& text, qsizetype at, const QString& start) {
    if (!QStringView(text).mid(at).startsWith(start))
        return false;
    return start != QLatin1String("/") || text.mid(at + 1, 1) != QLatin1String("/");
}

// Every `attribute`="`start`... in `text` gets `base` in place of `start`.
QString replaceAttributeStarts(const QString& text, const QString& attribute, const QString& start,
                               const QString& base) {
    const QString opening = attribute + QStringLiteral("=\"");
    QString out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, from)) {
        const qsizetype value = at + opening.size();
        out += QStringView(text).mid(from, value - from);
        from = value;
        if (beginsWith(text, value, start)) {
            out += base;
            from += start.size();
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString htmlToPlainText(const QString& text) {
    return htmlTextContent(text);
}

QString rewriteWebContentText(const QString& text, bool htmlMode, bool preferOfficial) {
    QString value = htmlMode ? text : htmlToPlainText(text);
    const std::optional<LinkBases> bases = linkBases(preferOfficial);
    if (!bases)
        return value;
    const QString slash = QStringLiteral("/");
    if (htmlMode) {
        QString out = replaceAttributeStarts(value, QStringLiteral("href"), slash, bases->link);
        out = replaceAttributeStarts(out, QStringLiteral("href"), kInternal, bases->internal);
        out = replaceAttributeStarts(out, QStringLiteral("src"), slash, bases->content);
        return replaceAttributeStarts(out, QStringLiteral("src"), kInternal,
                                      bases->contentLanguage);
    }
    QString out = value;
    if (beginsWith(out, 0, slash))
        out = bases->link + out.mid(1);
    if (out.startsWith(kInternal))
        out = bases->internal + out.mid(kInternal.size());
    return out;
}

Json rewriteWebContentUrls(const Json& value, bool htmlMode, bool preferOfficial) {
    if (value.is_null())
        return value;
    if (!value.is_string())
        return toStd(jsonValueText(value));
    return toStd(
        rewriteWebContentText(fromStd(value.get<std::string>()), htmlMode, preferOfficial));
}

} // namespace tesk
