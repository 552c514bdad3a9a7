#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace tesk {

// A download that did not end in a complete file; the text never holds the address.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Received and total bytes; the total is -1 when the server gave no length.
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// How long a download may go without receiving anything before it fails.
inline constexpr std::chrono::milliseconds kDownloadStallLimit{60000};

// A GET of a file or image: direct, redirects never to a less safe scheme, no Qt HTTP cache,
// given up after `stallLimit` without a byte.
QNetworkRequest directDownloadRequest(const QUrl& url, std::chrono::milliseconds stallLimit);

// Downloads `url` into the file `path` with a GET, reporting progress as bytes arrive. Only
// https addresses are fetched, and a redirect never leaves https. Throws DownloadError; a
// failed download leaves no file at `path`.
QCoro::Task<> downloadToFile(QUrl url, QString path, DownloadProgress progress,
                             std::chrono::milliseconds stallLimit = kDownloadStallLimit);

} // namespace tesk
