#include "api/image_cache.h"

#include "api/http_exchange.h"
#include "api/network_managers.h"
#include "core/completer.h"

#include "platform/private_folders.h"
#include "platform/whole_file.h"

#include <QCache>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

namespace tesk {
namespace {

// A stalled image is given up after this long without a byte.
constexpr std::chrono::milliseconds kTransferTimeout{30000};

// The file name of an address: SHA-256 of its encoded form, in hex.
QString keyOf(const QUrl& url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
}

// Only names the cache gave are ever evicted: a folder holding something else keeps it.
bool isCacheFileName(const QString& name) {
    if (name.size() != 64)
        return false;
    for (QChar c : name) {
        if (!c.isDigit() && (c < u'a' || c > u'f'))
            return false;
    }
    return true;
}

// Marks a file as just used: eviction goes by modification time.
void touch(QFile& file) {
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

std::exception_ptr loadError(const char* text) {
    return std::make_exception_ptr(ImageLoadError(text));
}

} // namespace

struct ImageCache::Impl {
    struct Download {
        Completer<QImage> done;
        std::vector<DownloadProgress> listeners;
        std::unique_ptr<QNetworkReply, DeleteLater> reply;
        QByteArray bytes;
        bool tooLarge = false;
    };

    ImageCache* owner;
    QString folder;
    ImageCacheLimits limits;
    QCache<QString, QImage> memory;
    QHash<QString, std::shared_ptr<Download>> downloads;

    QString pathOf(const QString& key) const { return folder + u'/' + key; }

    std::shared_ptr<Download> downloadOf(const QString& key, const QNetworkReply* reply) const {
        auto download = downloads.value(key);
        return download && download->reply.get() == reply ? download : nullptr;
    }

    void remember(const QString& key, const QImage& image) {
        memory.insert(key, new QImage(image));
    }

    Completer<QImage>::Awaiter join(const QUrl& url, const QString& key,
                                    DownloadProgress progress) {
        auto download = downloads.value(key);
        if (!download) {
            download = std::make_shared<Download>();
            downloads.insert(key, download);
            start(url, key, download);
        }
        if (progress)
            download->listeners.push_back(std::move(progress));
        return download->done.operator co_await();
    }

    void start(const QUrl& url, const QString& key, const std::shared_ptr<Download>& download) {
        download->reply.reset(networkManager()->get(directDownloadRequest(url, kTransferTimeout)));
        QNetworkReply* reply = download->reply.get();

        // The handlers are tied to the owner, so a cache that is gone hears nothing more.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, owner, [this, key, reply] {
            auto current = downloadOf(key, reply);
            bool known = false;
            const qint64 length =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (current && known && length > limits.maxImageBytes) {
                current->tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, owner,
                         [this, key, reply] { receive(key, reply); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, owner,
                         [this, key, reply](qint64 received, qint64 total) {
                             auto current = downloadOf(key, reply);
                             if (!current || current->tooLarge)
                                 return;
                             // A listener may join another caller to this download.
                             const auto listeners = current->listeners;
                             for (const DownloadProgress& listener : listeners)
                                 listener(received, total);
                         });
        QObject::connect(reply, &QNetworkReply::finished, owner,
                         [this, key, reply] { finish(key, reply); });
    }

    void receive(const QString& key, QNetworkReply* reply) {
        auto current = downloadOf(key, reply);
        if (!current || current->tooLarge)
            return;
        current->bytes += reply->readAll();
        if (current->bytes.size() > limits.maxImageBytes) {
            current->tooLarge = true;
            current->bytes.clear();
            reply->abort();
        }
    }

    void finish(const QString& key, QNetworkReply* reply) {
        if (!downloadOf(key, reply))
            return;
        receive(key, reply);
        auto download = downloads.take(key);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::string failure;
        if (download->tooLarge)
            failure = "the image is too large";
        else if (reply->error() != QNetworkReply::NoError)
            failure = "network error " + std::to_string(int(reply->error()));
        else if (status != 200)
            failure = "HTTP status " + std::to_string(status);
        QImage image;
        if (failure.empty() && !image.loadFromData(download->bytes))
            failure = "the data is no image";
        if (!failure.empty()) {
            download->done.completeWithError(loadError(failure.c_str()));
            return;
        }
        store(key, download->bytes, image);
        // The waiters may run anything: nothing of the cache is used after this.
        download->done.complete(image);
    }

    void store(const QString& key, const QByteArray& bytes, const QImage& image) {
        remember(key, image);
        platform::makePrivateFolders(folder);
        // What the user was shown is the user's alone; a picture cut short is never kept.
        if (platform::replaceWholeFile(pathOf(key), bytes).isEmpty())
            evictBeyondLimit(key);
    }

    // Removes the least recently used files until the folder is within its limit; the file just
    // stored stays even when it alone is above it.
    void evictBeyondLimit(const QString& keep) {
        const QFileInfoList files =
            QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
        qint64 total = 0;
        for (const QFileInfo& info : files) {
            if (isCacheFileName(info.fileName()))
                total += info.size();
        }
        for (const QFileInfo& info : files) {
            if (total <= limits.maxTotalBytes)
                break;
            const QString name = info.fileName();
            if (name == keep || !isCacheFileName(name) || !QFile::remove(info.filePath()))
                continue;
            total -= info.size();
            memory.remove(name);
        }
    }
};

ImageCache::ImageCache(QString folder, ImageCacheLimits limits, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->folder = std::move(folder);
    impl_->limits = limits;
    impl_->memory.setMaxCost(limits.memoryImages);
    platform::makePrivateFolders(impl_->folder);
}

ImageCache::~ImageCache() {
    // Downloads still running end with an error; their waiters resume here and must not come
    // back to the cache.
    const auto downloads = std::move(impl_->downloads);
    impl_->downloads.clear();
    for (const auto& download : downloads) {
        QObject::disconnect(download->reply.get(), nullptr, this, nullptr);
        download->reply->abort();
    }
    for (const auto& download : downloads)
        download->done.completeWithError(loadError("the image cache was closed"));
}

bool ImageCache::isNetworkImage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool ImageCache::isCached(const QUrl& url) const {
    return isNetworkImage(url) && QFileInfo(impl_->pathOf(keyOf(url))).isFile();
}

QImage ImageCache::cachedImage(const QUrl& url) {
    if (!isNetworkImage(url))
        return {};
    const QString key = keyOf(url);
    QFile file(impl_->pathOf(key));
    if (!file.open(QIODevice::ReadOnly)) {
        // Removed behind the cache's back: memory follows the disk.
        impl_->memory.remove(key);
        return {};
    }
    touch(file);
    if (const QImage* image = impl_->memory.object(key))
        return *image;
    QImage image;
    if (!image.loadFromData(file.readAll())) {
        file.close();
        file.remove();
        return {};
    }
    impl_->remember(key, image);
    return image;
}

QCoro::Task<QImage> ImageCache::load(QUrl url, DownloadProgress progress) {
    if (!isNetworkImage(url))
        throw ImageLoadError("only http and https images are loaded");
    QImage stored = cachedImage(url);
    if (!stored.isNull())
        co_return stored;
    // Only the awaiter is kept: when the download goes without an answer the wait ends.
    auto answer = impl_->join(url, keyOf(url), std::move(progress));
    try {
        QImage image = co_await answer;
        co_return image;
    } catch (const WaitAbandoned&) {
        throw ImageLoadError("the image cache was closed");
    }
}

QCoro::Task<> ImageCache::precache(QUrl url) {
    try {
        co_await load(std::move(url));
    } catch (...) {
        // Ahead of need: whoever shows the image later loads it again.
    }
}

} // namespace tesk
