/*
 * Keeps fitted pictures in a process-wide memory table and, when a folder is set, as files of raw
 * pixels. A lookup tries memory first, then the disk, and a picture found on disk is put into
 * memory. Keeping a picture fills memory at once and leaves the file to the background worker. One
 * mutex guards all the shared state and is held for table access only, so reading, hashing and
 * decoding files run outside it.
 */
#include "ui/picture_cache.h"

#include "core/asset_lookup.h"
#include "core/background_worker.h"
#include "platform/private_folders.h"
#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>

#include <mutex>

namespace tesk {
namespace {

// Disk copies are raw pixels behind a small head: reading one is a copy, no decoding.
constexpr quint32 kMagic = 0x54504331; // "TPC1"
// Applied both when keeping and when reading, so a damaged head cannot ask for more than 4096 *
// 4096 * 4 bytes, 64 MiB.
constexpr int kMaxSide = 4096;
// Fitted pictures are small (a logo, an icon); a bound keeps a screen of many from piling up.
constexpr int kMaxKeptInMemory = 64;

struct Kept {
    // Guards the three fields below. It is not recursive, so assetDigest and keepInMemory, which
    // lock it themselves, must not be called while it is held.
    std::mutex mutex;
    QString folder;
    QHash<QString, QImage> pictures;    // by memoryKey
    QHash<QString, QByteArray> digests; // the asset's bytes, by asset path
};

Kept& kept() {
    static Kept state;
    return state;
}

// A box with a side of 0 or less means the picture's own size, which is not cached.
bool fitted(const PictureRequest& request) {
    return request.box.isValid() && !request.box.isEmpty();
}

// An untinted request ends in an empty part, as in "a.png|120x40|", so it differs from any tinted
// one. The disk name is hashed from this key too: changing its form leaves the existing files
// unfound.
QString memoryKey(const PictureRequest& request) {
    return request.assetPath + u'|' + QString::number(request.box.width()) + u'x' +
           QString::number(request.box.height()) + u'|' +
           (request.colour.isValid() ? QString::number(request.colour.rgba(), 16) : QString());
}

// The lock is released while the file is read, so two threads may hash the same asset; both then
// store the same value. A failed open stores nothing and is tried again on the next call.
QByteArray assetDigest(const QString& assetPath) {
    {
        const std::lock_guard lock(kept().mutex);
        if (auto found = kept().digests.constFind(assetPath); found != kept().digests.constEnd())
            return *found;
    }
    QFile file(assetResourcePath(assetPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray digest =
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).left(16);
    const std::lock_guard lock(kept().mutex);
    kept().digests.insert(assetPath, digest);
    return digest;
}

// The asset's bytes and the fit name the file: a new asset or another fit is another file.
QString diskPath(const QString& folder, const PictureRequest& request) {
    const QByteArray digest = assetDigest(request.assetPath);
    // An empty path tells the callers that there is no disk copy to read or write.
    if (folder.isEmpty() || digest.isEmpty())
        return {};
    const QByteArray name =
        QCryptographicHash::hash(digest + memoryKey(request).toUtf8(), QCryptographicHash::Sha256)
            .left(20)
            .toHex();
    return folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".pic");
}

bool storedFormat(int format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

QByteArray encode(const QImage& picture) {
    const QImage image = storedFormat(picture.format())
                             ? picture
                             : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The head is five 32-bit values, 20 bytes. A 120 x 40 picture with a stride of 480 adds 19200
    // bytes of pixels, 19220 in all.
    out << kMagic << qint32(image.width()) << qint32(image.height()) << qint32(image.format())
        << qint32(image.bytesPerLine());
    out.writeRawData(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    return bytes;
}

// Anything that is not a whole copy of a picture reads as none.
QImage decode(const QByteArray& bytes) {
    QDataStream in(bytes);
    quint32 magic = 0;
    qint32 width = 0, height = 0, format = 0, stride = 0;
    in >> magic >> width >> height >> format >> stride;
    // The head is checked before its sizes are used to allocate the image.
    if (in.status() != QDataStream::Ok || magic != kMagic || width <= 0 || height <= 0 ||
        width > kMaxSide || height > kMaxSide || !storedFormat(format))
        return {};
    QImage image(width, height, QImage::Format(format));
    // The rest of the file must match the pixels exactly, so both a cut and an overlong file are
    // refused.
    if (image.isNull() || image.bytesPerLine() != stride ||
        qint64(bytes.size() - in.device()->pos()) != image.sizeInBytes())
        return {};
    if (in.readRawData(reinterpret_cast<char*>(image.bits()), int(image.sizeInBytes())) !=
        int(image.sizeInBytes()))
        return {};
    return image;
}

void keepInMemory(const QString& key, const QImage& image) {
    const std::lock_guard lock(kept().mutex);
    // A full table is emptied whole: the 65th picture ends up alone in it. Images handed out
    // earlier share their data and stay valid.
    if (kept().pictures.size() >= kMaxKeptInMemory)
        kept().pictures.clear();
    kept().pictures.insert(key, image);
}

} // namespace

void setPictureCacheFolder(const QString& folder) {
    const std::lock_guard lock(kept().mutex);
    kept().folder = folder;
}

std::optional<QImage> keptPicture(const PictureRequest& request) {
    if (!fitted(request))
        return std::nullopt;
    const QString key = memoryKey(request);
    QString folder;
    {
        const std::lock_guard lock(kept().mutex);
        if (auto found = kept().pictures.constFind(key); found != kept().pictures.constEnd())
            return *found;
        folder = kept().folder;
    }
    // Called after the lock is released, because diskPath reaches assetDigest, which takes the
    // same mutex.
    const QString path = diskPath(folder, request);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QImage image = decode(file.readAll());
    if (image.isNull())
        return std::nullopt;
    keepInMemory(key, image);
    return image;
}

void keepPicture(const PictureRequest& request, const QImage& image) {
    if (!fitted(request) || image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return;
    // Memory comes first, so the next request finds the picture before the file is written.
    keepInMemory(memoryKey(request), image);
    QString folder;
    {
        const std::lock_guard lock(kept().mutex);
        folder = kept().folder;
    }
    if (folder.isEmpty())
        return;
    // Off the GUI thread: replacing the file syncs it to the disk.
    runOnBackgroundWorker([folder, request, image] {
        // The path is worked out on the worker because it may have to read and hash the asset.
        const QString path = diskPath(folder, request);
        // Only a picture no copy held is kept, so a damaged copy is replaced here.
        if (path.isEmpty() || !platform::makePrivateFolders(folder))
            return;
        (void)platform::replaceWholeFile(path, encode(image));
    });
}

// The folder and the disk copies stay, so a picture can still come back from the disk afterwards.
void forgetKeptPictures() {
    const std::lock_guard lock(kept().mutex);
    kept().pictures.clear();
    kept().digests.clear();
}

} // namespace tesk
