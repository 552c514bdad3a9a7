#pragma once

#include "api/host_lists.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tesk {

class ApiClient;

// Backup-domain pages: public pages into whose text the service writes encrypted host lists
// between two markers. A block is the base64 IV and ciphertext of AES-256-CTR under the app key,
// without padding; its plaintext is host addresses separated by "|".

// The markers: base64 of the marker word, and of "/" and the word without its padding.
QString needleOpeningMarker();
QString needleClosingMarker();

// The hosts every marked block of `pageText` carries, in order and each once. Markup, character
// references and backslash-u escapes around the base64 text are cleaned away first. A block
// that does not decrypt, and an entry that is no usable host address, add nothing.
QStringList extractNeedleHosts(const QString& pageText);
// One block's text as the decryption takes it: the HTML text content, escapes decoded, then
// only the base64 alphabet kept.
QString cleanNeedleBlock(const QString& block);
// The text content of an HTML fragment or document (markup dropped, references decoded).
QString htmlTextContent(const QString& html);

// Reads one page (a GET of the full address without common parameters or signature, retried on
// 503) and gives its hosts; throws nothing but gives an empty list on any failure.
QCoro::Task<QStringList> readNeedlePage(std::shared_ptr<ApiClient> client, QString page,
                                        std::optional<std::chrono::milliseconds> timeout);
QCoro::Task<QStringList>
fetchNeedleHosts(QString page, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Reads every page at once; as each page yields hosts, those not in `tried` are (unless a host
// is chosen by then) added to `tried` and to the active host list and probed in a batch of
// their own. Gives every probe started, once every page has been read.
QCoro::Task<std::vector<PendingProbe>>
probeNeedlePages(QStringList pages, ChosenCallback onChosen, bool customHost,
                 std::shared_ptr<QSet<QString>> tried,
                 std::optional<std::chrono::milliseconds> timeout);

} // namespace tesk
