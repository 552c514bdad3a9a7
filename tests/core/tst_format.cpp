/*
 * Checks three core helpers: byte sizes as text, flags read from JSON values, and the settings
 * overlay. The first two are tables: Qt Test runs the _data function for the rows, and the test of
 * the same name compares one call per row. The overlay test changes the process-wide settings, so
 * it ends by loading them again without an overlay.
 */
#include "core/flags.h"
#include "core/format.h"
#include "core/settings.h"

#include "support/test_main.h"

#include <QTemporaryFile>
#include <QTest>

using namespace tesk;

class FormatTest : public QObject {
    Q_OBJECT
private slots:
    void byteSizes_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 B";
        QTest::newRow("one") << 1.0 << "1 B";
        // The unit is chosen before rounding: 1023.6 is below 1024, so it stays in B and reads
        // 1024 B, not 1 KB.
        QTest::newRow("rounds up below a unit") << 1023.6 << "1024 B";
        QTest::newRow("exactly a KB") << 1024.0 << "1 KB";
        QTest::newRow("half rounds away from zero") << 1536.0 << "2 KB";
        QTest::newRow("exactly a MB") << 1048576.0 << "1 MB";
        // 1048575 / 1024 is about 1023.999, still in KB, and rounds to 1024.
        QTest::newRow("one below a MB") << 1048575.0 << "1024 KB";
        QTest::newRow("exactly a GB") << 1073741824.0 << "1 GB";
        QTest::newRow("a TB and a half") << 1.5 * 1099511627776.0 << "2 TB";
        QTest::newRow("YB") << std::pow(1024.0, 8) * 3 << "3 YB";
        // 1024^9 / 1024^8 = 1024; with no larger unit, the number grows instead.
        QTest::newRow("beyond YB stays in YB") << std::pow(1024.0, 9) << "1024 YB";
    }
    void byteSizes() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatByteSize(bytes), text);
    }

    void flags_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("on");
        QTest::newRow("true text") << R"("TRUE")" << true;
        QTest::newRow("on") << R"("On")" << true;
        QTest::newRow("one text") << R"("1")" << true;
        QTest::newRow("bool") << "true" << true;
        QTest::newRow("number") << "1" << true;
        QTest::newRow("off") << R"("off")" << false;
        QTest::newRow("zero") << R"("0")" << false;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("yes is not a switch word") << R"("yes")" << false;
    }
    void flags() {
        QFETCH(QString, json);
        QFETCH(bool, on);
        QCOMPARE(parseFlag(parseJson(json).value()), on);
    }

    void settingsOverlayNamedOnTheCommandLine() {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(R"({"appChannel": "other", "extra": {"a": 1}})");
        // Closing writes the text out for the load below; the file itself lasts as long as the
        // object.
        file.close();
        const QString name = file.fileName();
        QCOMPARE(Settings::overlayFileFrom({"tesk", "--settings", name}), name);
        QCOMPARE(Settings::overlayFileFrom({"tesk", "--settings=" + name}), name);

        Settings::load(name);
        QCOMPARE(settings().text("appChannel"), QStringLiteral("other"));
        QVERIFY(settings().value("extra")["a"] == 1);
        // What the overlay does not name keeps its built-in value.
        QCOMPARE(settings().text("appKeyText").size(), 44);
        Settings::load();
        QCOMPARE(settings().text("appChannel"), QStringLiteral("tesk"));
    }
};

TESK_TEST(FormatTest)
#include "tst_format.moc"
