#pragma once

#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkReply;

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

// Lets whoever started a download end it early: its connection closes, and the download
// fails with DownloadError and leaves no file. Copies share one download.
class DownloadStop {
public:
    DownloadStop();
    // Ends the download under way; one started later with this stop ends at once.
    void stop();
    bool stopped() const;
    // The reply that stop() aborts (the download hands it over).
    void watch(QNetworkReply* reply);

private:
    struct State {
        bool stopped = false;
        QPointer<QNetworkReply> reply;
    };
    std::shared_ptr<State> state_;
};

// Downloads `url` into the file `path` with a GET, reporting progress as bytes arrive. Only
// https addresses are fetched, and a redirect never leaves https. Throws DownloadError; a
// failed or stopped download leaves no file at `path`.
QCoro::Task<> downloadToFile(QUrl url, QString path, DownloadProgress progress,
                             std::chrono::milliseconds stallLimit = kDownloadStallLimit,
                             DownloadStop stop = DownloadStop());

} // namespace tesk
