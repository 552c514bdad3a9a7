#include "ui/picture_prefetch.h"

#include "core/background_worker.h"
#include "support/test_main.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace tesk;

namespace {

const QString kIcon = QStringLiteral("assets/images/alias/tesk/icon.png");
// The largest picture of the assets: its decoding lasts long enough to be caught under way.
const QString kLargePicture = QStringLiteral("assets/images/themes/velmora/background_plain.jpg");

// Until the worker has finished and what it handed over has been delivered.
void settleWorkers() {
    waitForBackgroundWorker();
    QCoreApplication::processEvents();
}

} // namespace

// Pictures decoded on a worker ahead of the view that shows them.
class PicturePrefetchTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        settleWorkers();
        dropPrefetchedPictures();
    }

    // What a view takes after a prefetch is what it would have decoded itself, once; after that
    // it decodes anew.
    void prefetchedPictureIsTheOneDecodedHere_data() {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("own size") << QSize() << QColor();
        QTest::newRow("fitted") << QSize(10000, 33) << QColor();
        QTest::newRow("fitted and tinted") << QSize(48, 48) << QColor(0x12, 0x34, 0x56);
    }
    void prefetchedPictureIsTheOneDecodedHere() {
        QFETCH(QSize, box);
        QFETCH(QColor, colour);
        const PictureRequest request{kIcon, box, colour};
        const QImage expected = decodePicture(request);
        QVERIFY(!expected.isNull());
        if (box.isValid())
            QVERIFY(expected.width() <= box.width() && expected.height() <= box.height());

        prefetchPicture(request);
        prefetchPicture(request);
        QCOMPARE(takePicture(request), expected);
        QCOMPARE(takePicture(request), expected);
        // Another size of the same asset is another picture.
        prefetchPicture(request);
        QCOMPARE(takePicture({kIcon, QSize(20, 20), colour}).size(), QSize(20, 20));
        QCOMPARE(takePicture(request), expected);
    }

    void missingAssetIsANullPicture() {
        const PictureRequest request{QStringLiteral("assets/images/none.png"), {}, {}};
        prefetchPicture(request);
        QVERIFY(takePicture(request).isNull());
        bool delivered = false;
        takePictureWhenReady(request, this, [&](const QImage& image) {
            delivered = true;
            QVERIFY(image.isNull());
        });
        QVERIFY(delivered);
    }

    // A view that does not wait gets the picture at once when nothing is under way, else once
    // the worker has it; a view gone by then gets nothing.
    void handsThePictureOverWithoutBlocking_data() {
        QTest::addColumn<bool>("viewGoes");
        QTest::newRow("view stays") << false;
        QTest::newRow("view goes") << true;
    }
    void handsThePictureOverWithoutBlocking() {
        QFETCH(bool, viewGoes);
        const PictureRequest request{kLargePicture, {}, {}};
        const QImage expected = decodePicture(request);

        bool delivered = false;
        takePictureWhenReady(request, this, [&](const QImage& image) {
            delivered = true;
            QCOMPARE(image, expected);
        });
        QVERIFY(delivered);

        prefetchPicture(request);
        // Caught while the worker decodes: the decoding outlasts what follows.
        QDeadlineTimer limit(5000);
        while (!pictureBeingDecoded(request) && !limit.hasExpired())
            QThread::yieldCurrentThread();
        auto* view = new QObject;
        QPointer<QObject> watched = view;
        delivered = false;
        takePictureWhenReady(request, view, [&](const QImage& image) {
            QVERIFY(watched);
            delivered = true;
            QCOMPARE(image, expected);
        });
        const bool atOnce = delivered;
        if (viewGoes)
            delete view;
        settleWorkers();
        if (viewGoes && !atOnce)
            QVERIFY(!delivered);
        if (!viewGoes) {
            QVERIFY(delivered);
            delete view;
        }
    }

    // A picture the worker has not got to yet is not decoded on the GUI thread instead: the
    // view gets it from the worker once the work before it is done.
    void leavesAPictureNotYetStartedToTheWorker() {
        const PictureRequest request{kIcon, QSize(40, 40), {}};
        std::atomic<bool> release = false;
        runOnBackgroundWorker([&release] {
            while (!release)
                QThread::yieldCurrentThread();
        });
        prefetchPicture(request);
        bool delivered = false;
        takePictureWhenReady(request, this, [&](const QImage& image) {
            delivered = true;
            QCOMPARE(image.size(), QSize(40, 40));
        });
        QVERIFY(!delivered);
        release = true;
        QVERIFY(QTest::qWaitFor([&] { return delivered; }, 5000));
    }
};

TESK_TEST(PicturePrefetchTest)
#include "tst_picture_prefetch.moc"
