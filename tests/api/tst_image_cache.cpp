/*
 * Checks the image cache against a local fake service: what is downloaded, stored, shared, refused
 * and evicted. A test starts the service, sets the answer for a path, loads through the cache, and
 * then compares the outcome with the requests the service saw and the files in a temporary folder.
 * The service has to be started before an address can be formed, since its base address comes from
 * the start. The trusted certificates are process-wide and are put back after each test.
 */
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/file_modes.h"
#include "support/test_main.h"

#include "api/image_cache.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace tesk;
using namespace tesk::test;

namespace {

// Kept small so that a generated picture can exceed it several times over; it serves as the size
// limit for one image and as the bound on reported bytes.
constexpr qint64 kLimit = 4096;

// A PNG of the given size; noise in its pixels keeps it from compressing much.
QByteArray pngOf(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    // The fixed start value makes the pixels the same on each call, so two pictures of one size
    // are equal and tests can compare them.
    quint32 noise = 12345;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Unsigned arithmetic wraps at 2^32 by definition, and the generator relies on that
            // wrap.
            noise = noise * 1103515245u + 12345u;
            // The shift drops the lowest eight bits, which repeat after short periods in this kind
            // of generator and would make the picture easier to compress. The remaining 24 bits
            // fill red, green and blue.
            image.setPixel(x, y, QRgb(noise >> 8));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeAnswer png(const QByteArray& bytes) {
    return FakeAnswer::text(bytes, 200, "image/png");
}

// What a load ended in: the image, or the text of its ImageLoadError.
struct Outcome {
    // True for an image and for an ImageLoadError alike. It stays false when awaitTask comes back
    // without a result, so tests check it to tell a refusal from a load that never ended.
    bool finished = false;
    QImage image;
    std::optional<QString> error;
};

Outcome loadFrom(ImageCache& cache, const QUrl& url, DownloadProgress progress = {}) {
    Outcome outcome;
    try {
        auto image = awaitTask(cache.load(url, std::move(progress)));
        outcome.finished = bool(image);
        if (image)
            outcome.image = *image;
    } catch (const ImageLoadError& error) {
        // A refused load counts as an ending. Exceptions of other types are not caught here and
        // fail the test.
        outcome.finished = true;
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}

// Looks at plain files directly in the folder; QDir leaves out subfolders and hidden files with
// this filter.
int filesIn(const QString& folder) {
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

class ImageCacheTest : public QObject {
    Q_OBJECT

    QSslConfiguration defaultTls;
    // Made anew before each test or data row, so a cache starts without files from an earlier one.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<FakeService> service;

    // Returns the base address, or an empty string when the service does not start, which callers
    // check before going on. The second argument has no effect without TLS.
    QString startService(bool tls = false, bool trusted = true) {
        service = std::make_unique<FakeService>(FakeService::Options{.tls = tls, .tcp = false});
        if (!service->start())
            return {};
        if (tls && trusted) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(QSslCertificate(service->caCertificatePem()));
            // This changes the default for the whole process. cleanup() has to undo it, or the row
            // "https without it" would still trust the certificate added by the row before it.
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        return service->baseUrl();
    }

    int requestsTo(const QString& path) const { return int(service->requestsTo(path).size()); }

private slots:
    // Taken once before any test runs, so it is the configuration without the service's
    // certificate.
    void initTestCase() { defaultTls = QSslConfiguration::defaultConfiguration(); }

    void init() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    void cleanup() {
        service.reset();
        folder.reset();
        QSslConfiguration::setDefaultConfiguration(defaultTls);
    }

    // The certificate is checked: only a trusted https service gives an image. Once stored,
    // nothing asks the service again, also not a second cache on the same folder.
    void loadsOnceAndKeepsTheFile_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("http") << false << false;
        QTest::newRow("https with the service's CA") << true << true;
        QTest::newRow("https without it") << true << false;
    }
    void loadsOnceAndKeepsTheFile() {
        QFETCH(bool, tls);
        QFETCH(bool, trusted);
        const QString base = startService(tls, trusted);
        QVERIFY(!base.isEmpty());
        const QByteArray bytes = pngOf(8);
        service->answer(QStringLiteral("/logo.png"), png(bytes));
        const QUrl url(base + QStringLiteral("/logo.png"));
        // Plain http has no certificate to check, so it loads although its row says false for
        // trusted.
        const bool loads = !tls || trusted;

        ImageCache cache(folder->path());
        QVERIFY(!cache.isCached(url));
        QVERIFY(cache.cachedImage(url).isNull());
        const Outcome first = loadFrom(cache, url);
        QVERIFY(first.finished);
        // An untrusted certificate ends the connection during the handshake, before an HTTP
        // request is sent, so the service has seen none.
        QCOMPARE(requestsTo(QStringLiteral("/logo.png")), loads ? 1 : 0);
        QCOMPARE(cache.isCached(url), loads);
        if (!loads) {
            QVERIFY(first.error);
            // The error text must not name the host that was asked.
            QVERIFY(!first.error->contains(QStringLiteral("localhost")));
            QCOMPARE(filesIn(folder->path()), 0);
            return;
        }
        QCOMPARE(first.image.size(), QSize(8, 8));

        const Outcome second = loadFrom(cache, url);
        QCOMPARE(second.image, first.image);
        QCOMPARE(cache.cachedImage(url), first.image);
        // The second cache object has loaded nothing itself, so what it finds can come from the
        // folder alone.
        ImageCache reopened(folder->path());
        QVERIFY(reopened.isCached(url));
        QCOMPARE(reopened.cachedImage(url), first.image);
        QCOMPARE(loadFrom(reopened, url).image, first.image);
        // Still the one request from the first load, after a repeated load and the reads through
        // both cache objects.
        QCOMPARE(requestsTo(QStringLiteral("/logo.png")), 1);
        QCOMPARE(filesIn(folder->path()), 1);
    }

    // The pictures are the user's: the folder the cache makes and every file it keeps are the
    // owner's alone.
    void storedFilesAreTheOwnersAlone() {
        const QString base = startService(false, false);
        service->answer(QStringLiteral("/logo.png"), png(pngOf(8)));
        // This subfolder does not exist yet. The cache has to make it, so the permissions checked
        // below are its own work and not those QTemporaryDir gave the outer folder.
        const QString images = folder->filePath(QStringLiteral("images"));

        ImageCache cache(images);
        QVERIFY(loadFrom(cache, QUrl(base + QStringLiteral("/logo.png"))).finished);
        const QStringList files = QDir(images).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // An empty set of permissions means that nothing is open to anyone but the owner.
        QCOMPARE(openToOthers(images), QFileDevice::Permissions());
        QCOMPARE(openToOthers(QDir(images).filePath(files.front())), QFileDevice::Permissions());
    }

    void refusedAnswersStoreNothing_data() {
        const QByteArray large = pngOf(128);
        // An announced length above the limit ends the download before any of the body is
        // taken; without one, it ends once the limit is passed.
        FakeAnswer announced = png(large);
        // The body goes out in pieces of 256 bytes with 5 ms between them. A cache that stops on
        // the announced length can have reported one piece at most, hence the row's bound of 256.
        announced.chunkSize = 256;
        announced.chunkDelayMs = 5;
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<qint64>("reportedAtMost");
        // The body is a valid picture, so the status alone has to cause the refusal.
        QTest::newRow("not found") << FakeAnswer::text(pngOf(8), 404, "image/png") << kLimit;
        // Here status and content type both look right, so the refusal has to come from decoding
        // the body.
        QTest::newRow("no image") << FakeAnswer::text("<html>moved</html>", 200, "image/png")
                                  << kLimit;
        QTest::newRow("announced length above the limit") << announced << qint64(256);
        QTest::newRow("no length, more bytes than the limit")
            << FakeAnswer::chunked(large, "image/png", 1024) << kLimit;
    }
    void refusedAnswersStoreNothing() {
        QFETCH(FakeAnswer, answer);
        QFETCH(qint64, reportedAtMost);
        const QString base = startService();
        QVERIFY(!base.isEmpty());
        // Guards the test's own data: the picture has to be larger than 16384 bytes, four times
        // the limit, or the two size rows would prove nothing.
        QVERIFY(pngOf(128).size() > 4 * kLimit);
        service->answer(QStringLiteral("/image"), answer);
        const QUrl url(base + QStringLiteral("/image"));
        ImageCache cache(folder->path(), ImageCacheLimits{.maxImageBytes = kLimit});

        // Holds the last reported count and stays 0 when the load ends without a report, which
        // also satisfies the bound.
        qint64 reported = 0;
        const Outcome outcome =
            loadFrom(cache, url, [&](qint64 received, qint64) { reported = received; });
        QVERIFY2(reported <= reportedAtMost, QByteArray::number(reported).constData());
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QVERIFY(!outcome.error->contains(QStringLiteral("127.0.0.1")));
        QCOMPARE(requestsTo(QStringLiteral("/image")), 1);
        QVERIFY(!cache.isCached(url));
        QVERIFY(cache.cachedImage(url).isNull());
        QCOMPARE(filesIn(folder->path()), 0);
    }

    void otherAddressesAreRefusedWithoutARequest_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("resource") << QStringLiteral("qrc:/images/logo.png");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        // The scheme is right but the host is empty, so checking the scheme alone would let this
        // address through.
        QTest::newRow("no host") << QStringLiteral("http:///logo.png");
        QTest::newRow("relative") << QStringLiteral("/logo.png");
    }
    void otherAddressesAreRefusedWithoutARequest() {
        QFETCH(QString, address);
        // The service runs although no request should reach it; the count of zero at the end would
        // mean little without it.
        QVERIFY(!startService().isEmpty());
        const QUrl url(address);
        ImageCache cache(folder->path());
        QVERIFY(!ImageCache::isNetworkImage(url));
        const Outcome outcome = loadFrom(cache, url);
        QVERIFY(outcome.error);
        QVERIFY(!cache.isCached(url));
        // Unlike load(), precache() finishes normally for an address it cannot fetch, so a caller
        // need not catch ImageLoadError.
        QVERIFY(awaitTask(cache.precache(url)));
        QCOMPARE(service->requests().size(), 0);
    }

    // Two callers at once: one request, each caller its own reports, the total as announced.
    void concurrentLoadsShareOneDownload_data() {
        QTest::addColumn<bool>("lengthKnown");
        QTest::newRow("with a length") << true;
        QTest::newRow("chunked, no length") << false;
    }
    void concurrentLoadsShareOneDownload() {
        QFETCH(bool, lengthKnown);
        const QString base = startService();
        QVERIFY(!base.isEmpty());
        const QByteArray bytes = pngOf(64);
        FakeAnswer answer = lengthKnown ? png(bytes) : FakeAnswer::chunked(bytes, "image/png", 512);
        // The delay keeps the first download open while the second load joins it. With an
        // immediate answer the second could be served from the stored file, and sharing would not
        // be tested.
        answer.delayMs = 100;
        service->answer(QStringLiteral("/logo.png"), answer);
        const QUrl url(base + QStringLiteral("/logo.png"));
        ImageCache cache(folder->path());

        QList<QPair<qint64, qint64>> firstReports;
        QList<QPair<qint64, qint64>> secondReports;
        // The task is held and awaited after the second load, so both are under way together. The
        // lists are declared before it because the callbacks write to them by reference.
        auto first = cache.load(url, [&](qint64 received, qint64 total) {
            firstReports.append({received, total});
        });
        const Outcome second = loadFrom(cache, url, [&](qint64 received, qint64 total) {
            secondReports.append({received, total});
        });
        const auto firstImage = awaitTask(std::move(first));
        QVERIFY(firstImage);
        QCOMPARE(second.image, *firstImage);
        QCOMPARE(requestsTo(QStringLiteral("/logo.png")), 1);
        // At the end the total is what arrived, also when it was not known before.
        for (const auto* reports : {&firstReports, &secondReports}) {
            // At least two reports are needed for the first and the last to be different ones.
            QVERIFY(reports->size() > 1);
            // Qt reports -1 as the total while the length is unknown, which is the case for the
            // chunked answer until its end.
            QCOMPARE(reports->first().second, lengthKnown ? bytes.size() : qint64(-1));
            QCOMPARE(reports->last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
        }
    }

    void leastRecentlyUsedFileGoesFirst() {
        const QString base = startService();
        QVERIFY(!base.isEmpty());
        const QByteArray bytes = pngOf(16);
        for (const char* name : {"/a.png", "/b.png", "/c.png"})
            service->answer(QString::fromLatin1(name), png(bytes));
        auto url = [&](const char* name) { return QUrl(base + QString::fromLatin1(name)); };
        ImageCacheLimits limits;
        // Room for two and a half files of equal size: two fit, and storing the third forces one
        // out.
        limits.maxTotalBytes = bytes.size() * 2 + bytes.size() / 2;
        ImageCache cache(folder->path(), limits);

        // Modification times order the files; the pauses keep them apart.
        QVERIFY(!loadFrom(cache, url("/a.png")).image.isNull());
        QTest::qWait(20);
        QVERIFY(!loadFrom(cache, url("/b.png")).image.isNull());
        QTest::qWait(20);
        // Reading a.png counts as a use and renews its time. That leaves b.png as the oldest,
        // although a.png was stored first; without this read a.png would be the one to go.
        QVERIFY(!cache.cachedImage(url("/a.png")).isNull());
        QTest::qWait(20);
        QVERIFY(!loadFrom(cache, url("/c.png")).image.isNull());

        QVERIFY(cache.isCached(url("/a.png")));
        QVERIFY(!cache.isCached(url("/b.png")));
        QVERIFY(cache.cachedImage(url("/b.png")).isNull());
        QVERIFY(cache.isCached(url("/c.png")));
        QCOMPARE(filesIn(folder->path()), 2);
    }

    void cacheClosedDuringADownload() {
        const QString base = startService();
        QVERIFY(!base.isEmpty());
        FakeAnswer answer = png(pngOf(8));
        // Leaves time to close the cache between the arrival of the request and the answer.
        answer.delayMs = 300;
        service->answer(QStringLiteral("/slow.png"), answer);
        auto cache = std::make_unique<ImageCache>(folder->path());
        const QUrl url(base + QStringLiteral("/slow.png"));
        auto load = cache->load(url);
        auto precache = cache->precache(url);
        // Waits until the request has reached the service, so that the cache is closed in the
        // middle of a download and not before it began.
        QTRY_VERIFY(requestsTo(QStringLiteral("/slow.png")) > 0);
        cache.reset();

        bool failed = false;
        try {
            awaitTask(std::move(load), 2000);
        } catch (const ImageLoadError&) {
            // The waiting caller has to be told with an ImageLoadError; a load left pending would
            // run into the 2000 ms limit instead.
            failed = true;
        }
        QVERIFY(failed);
        // The precache of the same address also ends when the cache goes, but without an error.
        QVERIFY(awaitTask(std::move(precache), 2000));
        // Outlasts the answer's 300 ms: the bytes that arrive after the close are not written.
        QTest::qWait(400);
        QCOMPARE(filesIn(folder->path()), 0);
    }
};

TESK_TEST(ImageCacheTest)
#include "tst_image_cache.moc"
