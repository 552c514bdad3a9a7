#include "api_fixture.h"

#include "support/test_main.h"

#include "app/startup_steps.h"
#include "content/clipboard_attribution.h"
#include "core/logging.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

class ClipboardAttributionTest : public QObject {
    Q_OBJECT

private slots:
    void init() { resetRequestLayer(); }
    void cleanup() { resetRequestLayer(); }

    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("link tail") << QStringLiteral("join?u=42&channel=store")
                                   << QByteArray(R"({"u":"42","channel":"store"})");
        QTest::newRow("cut twice") << QStringLiteral("a?b?u=1") << QByteArray(R"({"u":"1"})");
        QTest::newRow("question in a value")
            << QStringLiteral("u=1?x=2") << QByteArray(R"({"u":"1?x=2"})");
        QTest::newRow("encoded ampersand splits")
            << QStringLiteral("u=a%26b") << QByteArray(R"({"u":"a"})");
        QTest::newRow("white space everywhere") << QStringLiteral(" u = 7 & channel = x y\t")
                                                << QByteArray(R"({"u":"7","channel":"xy"})");
        QTest::newRow("empty key, empty value, no equals")
            << QStringLiteral("=5&k=&m") << QByteArray(R"({"k":""})");
        QTest::newRow("last value wins") << QStringLiteral("k=1&k=2") << QByteArray(R"({"k":"2"})");
        QTest::newRow("undecodable is parsed raw")
            << QStringLiteral("%zz&u=3") << QByteArray(R"({"u":"3"})");
        QTest::newRow("bytes that are no utf-8")
            << QStringLiteral("u=%ff&v=1") << QByteArray(R"({"u":"%ff","v":"1"})");
        QTest::newRow("plus stays") << QStringLiteral("u=a+b") << QByteArray(R"({"u":"a+b"})");
        QTest::newRow("encoded utf-8")
            << QStringLiteral("name=%E4%B8%AD") << QByteArray("{\"name\":\"\xe4\xb8\xad\"}");
        QTest::newRow("ordinary words")
            << QStringLiteral("just some copied words") << QByteArray("{}");
        QTest::newRow("empty") << QString() << QByteArray("{}");
    }

    void parsing() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        parseClipboardAttribution(text);
        QCOMPARE(QByteArray::fromStdString(clipboardAttribution().dump()), expected);
    }

    void readsAddUp() {
        parseClipboardAttribution(QStringLiteral("u=42"));
        parseClipboardAttribution(QStringLiteral("channel=web"));
        QCOMPARE(QByteArray::fromStdString(clipboardAttribution().dump()),
                 QByteArray(R"({"u":"42","channel":"web"})"));
        QCOMPARE(clipboardAttributionValue(QStringLiteral("u")), std::optional<QString>(u"42"_qs));
        QVERIFY(!clipboardAttributionValue(QStringLiteral("source")));
    }

    void readsTheSystemClipboardWithoutLoggingIt() {
        QTemporaryDir folder;
        resetLoggers();
        createLoggers(folder.path());
        QGuiApplication::clipboard()->setText(
            QStringLiteral("https://x.example/r?source=promo&secret=pa55word"));

        QVERIFY(awaitTask(startup::readClipboardAttribution()));
        QCOMPARE(startup::attributionSource(), QStringLiteral("promo"));
        QCOMPARE(clipboardAttributionValue(QStringLiteral("secret")),
                 std::optional<QString>(u"pa55word"_qs));

        QFile log(logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("Tlfcs"));
        QVERIFY(text.contains("Tlfcc"));
        QVERIFY(!text.contains("pa55word"));
        QVERIFY(!text.contains("promo"));
        resetLoggers();
    }
};

TESK_TEST(ClipboardAttributionTest)
#include "tst_clipboard_attribution.moc"
