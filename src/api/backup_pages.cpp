/*
 * Finds host addresses that are published, encrypted, inside ordinary web pages, and starts
 * probing them. The pages are read concurrently; each page's text is cut into marked blocks, and
 * each block is cleaned, decrypted and split into hosts. The reads share one set of tried hosts
 * and one result holder, so a host named on two pages is probed once. A read that throws counts as
 * a page without hosts, so one bad page does not stop the others.
 */
#include "api/backup_pages.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include <QRegularExpression>

#include <gumbo.h>

#include <string>

namespace tesk {
namespace {

const char* const kMarkerWord = "velneedle";

// Walks the tree depth first, so text comes out in document order. Comment nodes fall to the
// default case and add nothing.
void appendText(const GumboNode* node, std::string& out) {
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
        out += node->v.text.text;
        break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboVector& children = node->v.element.children;
        for (unsigned int i = 0; i < children.length; ++i)
            appendText(static_cast<const GumboNode*>(children.data[i]), out);
        break;
    }
    case GUMBO_NODE_DOCUMENT: {
        const GumboVector& children = node->v.document.children;
        for (unsigned int i = 0; i < children.length; ++i)
            appendText(static_cast<const GumboNode*>(children.data[i]), out);
        break;
    }
    default:
        break;
    }
}

QString decodeUnicodeEscapes(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("\\\\u([0-9A-Fa-f]{4})"));
    QString out;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        bool ok = false;
        const uint code = match.captured(1).toUInt(&ok, 16);
        if (ok)
            out += QChar(char16_t(code));
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

struct PageProbes {
    std::vector<PendingProbe> probes;
};

QCoro::Task<> readAndProbe(QString page, ChosenCallback onChosen, bool customHost,
                           std::shared_ptr<QSet<QString>> tried,
                           std::optional<std::chrono::milliseconds> timeout,
                           std::shared_ptr<PageProbes> out) {
    const QStringList hosts = co_await fetchNeedleHosts(page, timeout);
    auto& environment = apiEnvironment();
    // Another page's batch may have chosen a host while this page was being read, so the flag is
    // tested after the wait.
    if (environment.hostChosen)
        co_return;
    QStringList fresh;
    for (const QString& host : hosts) {
        if (tried->contains(host))
            continue;
        // There is no suspension between the lookup and this insert, so two page reads cannot both
        // take the same host.
        tried->insert(host);
        fresh.push_back(host);
        QStringList& active = activeHostList();
        if (!active.contains(host))
            active.push_back(host);
    }
    if (fresh.isEmpty())
        co_return;
    for (auto& probe : probeHosts(onChosen, customHost, fresh, false, timeout))
        out->probes.push_back(probe);
}

} // namespace

QString needleOpeningMarker() {
    return QString::fromLatin1(QByteArray(kMarkerWord).toBase64());
}

// "/" and the nine-letter word make 10 bytes, which encode to 16 characters ending in "==".
// Without the padding the marker has 14, and it matches whether or not the page kept the padding.
QString needleClosingMarker() {
    return QString::fromLatin1(
        (QByteArray("/") + kMarkerWord).toBase64(QByteArray::OmitTrailingEquals));
}

QString htmlTextContent(const QString& html) {
    const QByteArray bytes = html.toUtf8();
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size()));
    if (!output)
        return {};
    std::string text;
    if (output->root)
        appendText(output->root, text);
    // The node texts belong to the parser output, so they are copied into `text` before it is
    // destroyed.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return QString::fromStdString(text);
}

QString cleanNeedleBlock(const QString& block) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9+/=]"));
    QString text = decodeUnicodeEscapes(htmlTextContent(block));
    text.remove(outside);
    return text;
}

QStringList extractNeedleHosts(const QString& pageText) {
    // The lazy match ends a block at the nearest closing marker, so two blocks on a page stay
    // separate. The dot also matches line breaks, so a block may span lines.
    const QRegularExpression blocks(QRegularExpression::escape(needleOpeningMarker()) +
                                        QStringLiteral("(?<needle>.*?)") +
                                        QRegularExpression::escape(needleClosingMarker()),
                                    QRegularExpression::DotMatchesEverythingOption);
    QStringList hosts;
    auto it = blocks.globalMatch(pageText);
    while (it.hasNext()) {
        const QString cleaned = cleanNeedleBlock(it.next().captured(QStringLiteral("needle")));
        if (cleaned.isEmpty())
            continue;
        const QString plain = decryptStoredText(cleaned, QString());
        for (const QString& part : plain.split(QLatin1Char('|'))) {
            const QString host = part.trimmed();
            if (isUsableHostAddress(host) && !hosts.contains(host))
                hosts.push_back(host);
        }
    }
    return hosts;
}

// Exceptions from the request pass through here; `fetchNeedleHosts` turns them into an empty list.
QCoro::Task<QStringList> readNeedlePage(std::shared_ptr<ApiClient> client, QString page,
                                        std::optional<std::chrono::milliseconds> timeout) {
    TransportOptions options;
    options.useGivenHost = true;
    options.addCommon = false;
    options.sign = false;
    options.retries = 3;
    options.timeout = effectiveProbeTimeout(timeout);
    const ReplyMap reply = co_await sendGet(std::move(client), page, std::move(options));
    if (!reply.hasData())
        co_return QStringList();
    co_return extractNeedleHosts(jsonValueText(reply.data()));
}

QCoro::Task<QStringList> fetchNeedleHosts(QString page,
                                          std::optional<std::chrono::milliseconds> timeout) {
    try {
        // The inner co_await keeps the wait inside the try block, so a failure of the read is
        // caught here.
        co_return co_await readNeedlePage(hostLayerClient(), page, timeout);
    } catch (...) {
        logDebug(QStringLiteral("Backup page read failed: ") +
                 describeError(std::current_exception()));
    }
    co_return QStringList();
}

QCoro::Task<std::vector<PendingProbe>>
probeNeedlePages(QStringList pages, ChosenCallback onChosen, bool customHost,
                 std::shared_ptr<QSet<QString>> tried,
                 std::optional<std::chrono::milliseconds> timeout) {
    if (!tried)
        tried = std::make_shared<QSet<QString>>();
    // Shared ownership lets every read append to the same vector across its suspensions.
    auto out = std::make_shared<PageProbes>();
    std::vector<QCoro::Task<>> reads;
    for (const QString& page : pages)
        reads.push_back(readAndProbe(page, onChosen, customHost, tried, timeout, out));
    co_await whenAll(std::move(reads));
    co_return out->probes;
}

} // namespace tesk
