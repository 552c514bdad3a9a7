// Every payment method the service offers shows its own picture on its tile, in both brands, never
// the stand-in that marks a missing one.

#include "store/screens/payment_method_list.h"
#include "ui/async_asset_image.h"

#include "support/process_state.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QTest>

using namespace tesk;

// Each row builds one tile by itself, without dialog or configuration, so a failure names the
// brand and method it concerns.
class PaymentMethodPicturesTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        tesk::test::useBrand(QStringLiteral("tesk"));
        tesk::test::resetProcessState();
    }

    void everyMethodHasItsPicture_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("method");
        for (const char* brand : {"tesk", "velmora"}) {
            for (const char* method : {"alipay", "wechat", "usdt", "creditcard"})
                QTest::addRow("%s %s", brand, method) << brand << method;
        }
    }
    void everyMethodHasItsPicture() {
        QFETCH(QString, brand);
        QFETCH(QString, method);
        tesk::test::resetProcessState();
        tesk::test::useBrand(brand);
        // Created after the brand is set, so that the tile is built and shown under it.
        tesk::test::UiRoot ui;
        auto* tile = new PaymentMethodTile(method, false, ui.root.get());
        tile->show();
        QTRY_VERIFY(tile->icon()->resolved());
        // resolved() also becomes true when the fallback icon was taken, so waiting for it isn't
        // enough; the fallback and an empty picture are ruled out separately.
        QVERIFY(!tile->icon()->showsFallback());
        QVERIFY(!tile->icon()->pixmap().isNull());
    }
};

TESK_TEST(PaymentMethodPicturesTest)
#include "tst_payment_method_pictures.moc"
