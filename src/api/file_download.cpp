/*
 * Fetches a file over https and writes it to disk as the bytes arrive. downloadToFile() opens the
 * target, starts the request built by directDownloadRequest() and suspends until the reply
 * finishes, while signal handlers write the data. A DownloadStop, whose copies share one state,
 * lets the caller abort that reply from outside. The outcome is judged once, after the wait: a
 * failure there removes the file and becomes a DownloadError.
 */
#include "api/file_download.h"

#include "api/http_exchange.h"
#include "api/network_managers.h"
#include "core/completer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace tesk {

QNetworkRequest directDownloadRequest(const QUrl& url, std::chrono::milliseconds stallLimit) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(stallLimit.count()));
    return request;
}

DownloadStop::DownloadStop() : state_(std::make_shared<State>()) {}

void DownloadStop::stop() {
    // Set before the abort, because abort() can emit finished at once and the resumed download
    // reads this flag to tell a stop from a network error.
    state_->stopped = true;
    if (QNetworkReply* reply = state_->reply)
        reply->abort();
}

bool DownloadStop::stopped() const {
    return state_->stopped;
}

void DownloadStop::watch(QNetworkReply* reply) {
    state_->reply = reply;
    // Catches a stop() that came before there was a reply to abort.
    if (state_->stopped && reply)
        reply->abort();
}

QCoro::Task<> downloadToFile(QUrl url, QString path, DownloadProgress progress,
                             std::chrono::milliseconds stallLimit, DownloadStop stop) {
    // Both checks come before the open, which truncates whatever `path` already holds.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw DownloadError("only https addresses are downloaded");
    if (stop.stopped())
        throw DownloadError("stopped");
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DownloadError("cannot write " + path.toStdString() + ": " +
                            file->errorString().toStdString());

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        networkManager()->get(directDownloadRequest(url, stallLimit)));

    auto writeFailed = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                     [raw = reply.get(), file, writeFailed] {
                         if (file->write(raw->readAll()) < 0 && !*writeFailed) {
                             *writeFailed = true;
                             raw->abort();
                         }
                     });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [progress](qint64 received, qint64 total) {
                         if (progress)
                             progress(received, total);
                     });
    Completer<> finished;
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(),
                     [finished]() mutable { finished.complete(); });
    stop.watch(reply.get());
    // A reply that has already finished sends no further signal, so without this the wait would
    // never end.
    if (reply->isFinished())
        finished.complete();
    co_await finished;

    // Takes the bytes that no readyRead handler has read yet.
    if (reply->bytesAvailable() > 0 && file->write(reply->readAll()) < 0)
        *writeFailed = true;
    file->close();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::string failure;
    // A stop and a failed write both abort the reply and so leave a network error on it; testing
    // them first keeps the real cause.
    if (stop.stopped())
        failure = "stopped";
    else if (*writeFailed)
        failure = "cannot write the file";
    else if (reply->error() != QNetworkReply::NoError)
        failure = "network error " + std::to_string(int(reply->error()));
    else if (status != 200)
        failure = "HTTP status " + std::to_string(status);
    if (!failure.empty()) {
        QFile::remove(path);
        throw DownloadError(failure);
    }
}

} // namespace tesk
