#pragma once

#include "api/file_download.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <stdexcept>

namespace tesk {

// An image that could not be loaded; the text never holds the address.
class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageCacheLimits {
    // A larger image is refused (its announced length, or what arrived so far).
    qint64 maxImageBytes = qint64(8) * 1024 * 1024;
    // The files on disk; the least recently used go first when a new one would pass it.
    qint64 maxTotalBytes = qint64(96) * 1024 * 1024;
    // Decoded images kept in memory.
    int memoryImages = 48;
};

// The one cache of network images (content pictures, ads, tours, site logos). An image is
// downloaded once, directly (never through the tunnel's proxy) with the system's certificate
// checks, decoded to prove it is a picture and kept on disk under a name derived from its
// address. Only http and https addresses are fetched.
class ImageCache : public QObject {
public:
    explicit ImageCache(QString folder, ImageCacheLimits limits = {}, QObject* parent = nullptr);
    ~ImageCache() override;

    // Whether a file for the address is stored; never downloads.
    bool isCached(const QUrl& url) const;
    // The stored image, from memory or disk; a null image when none is stored. Never downloads.
    QImage cachedImage(const QUrl& url);
    // The stored image, or else the downloaded one. Callers asking for one address at the same
    // time share one download; each gets its own progress reports (total -1 when unknown).
    // Throws ImageLoadError.
    QCoro::Task<QImage> load(QUrl url, DownloadProgress progress = {});
    // load() with every failure ignored.
    QCoro::Task<> precache(QUrl url);

    // Whether the cache fetches this address at all (http or https with a host).
    static bool isNetworkImage(const QUrl& url);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tesk
