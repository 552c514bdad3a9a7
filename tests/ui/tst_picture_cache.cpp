#include "ui/picture_cache.h"

#include "core/background_worker.h"
#include "support/test_main.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace tesk;

namespace {

const QString kIcon = QStringLiteral("assets/images/alias/tesk/icon.png");

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

// Fitted asset pictures decoded once: kept in memory, and on disk for the next start.
class PictureCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        folder_.emplace();
        QVERIFY(folder_->isValid());
        setPictureCacheFolder(folder_->path() + QStringLiteral("/pictures"));
        forgetKeptPictures();
    }

    void cleanup() {
        waitForBackgroundWorker();
        setPictureCacheFolder({});
        forgetKeptPictures();
    }

    // A start that finds the disk copy gets the very pixels the first decoded, for its owner's
    // eyes only; another fit or tint is another picture.
    void nextStartReadsWhatTheFirstDecoded() {
        const PictureRequest request{kIcon, QSize(10000, 33), {}};
        QVERIFY(!keptPicture(request));
        const QImage decoded = decodePicture(request);
        QCOMPARE(decoded.height(), 33);
        waitForBackgroundWorker();
        const QString pictures = folder_->path() + QStringLiteral("/pictures");
        QCOMPARE(filesIn(pictures).size(), 1);
        const QString file = pictures + u'/' + filesIn(pictures).first();
        QCOMPARE(QFile::permissions(file) & 0x0077, QFileDevice::Permissions());

        forgetKeptPictures(); // a new process
        const std::optional<QImage> read = keptPicture(request);
        QVERIFY(read);
        QCOMPARE(*read, decoded);
        QVERIFY(!keptPicture({kIcon, QSize(10000, 34), {}}));
        QVERIFY(!keptPicture({kIcon, QSize(10000, 33), QColor(Qt::red)}));
        // Pictures at their own size are not kept: decoding them is all a copy would save.
        (void)decodePicture({kIcon, {}, {}});
        waitForBackgroundWorker();
        QCOMPARE(filesIn(pictures).size(), 1);
    }

    // A damaged or foreign file in the folder reads as no copy; the picture is decoded again.
    void damagedCopyReadsAsNone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("TPC1\0\0\0", 7);
        QTest::newRow("other bytes") << QByteArray(5000, 'x');
        // A sound head with too few pixels behind it.
        QByteArray shortCopy;
        QDataStream out(&shortCopy, QIODevice::WriteOnly);
        out << quint32(0x54504331) << qint32(48) << qint32(48)
            << qint32(QImage::Format_ARGB32_Premultiplied) << qint32(48 * 4);
        shortCopy.append(QByteArray(100, '\0'));
        QTest::newRow("pixels missing") << shortCopy;
    }
    void damagedCopyReadsAsNone() {
        QFETCH(QByteArray, bytes);
        const PictureRequest request{kIcon, QSize(48, 48), {}};
        const QImage decoded = decodePicture(request);
        waitForBackgroundWorker();
        const QString pictures = folder_->path() + QStringLiteral("/pictures");
        const QString file = pictures + u'/' + filesIn(pictures).value(0);
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(bytes);
        damaged.close();

        forgetKeptPictures();
        QVERIFY(!keptPicture(request));
        QCOMPARE(decodePicture(request), decoded);
        // The picture decoded again replaces the damaged copy.
        waitForBackgroundWorker();
        forgetKeptPictures();
        QCOMPARE(keptPicture(request).value_or(QImage()), decoded);
    }

private:
    std::optional<QTemporaryDir> folder_;
};

TESK_TEST(PictureCacheTest)
#include "tst_picture_cache.moc"
