/*
 * Checks how clipboard text is turned into key and value pairs, how the remote configuration
 * yields the referral links, and that reading the real clipboard leaves its content out of the
 * log. The pairs and the configuration are process-wide, and successive reads add to the pairs.
 * The request layer is therefore reset around each test, and a test may count on starting without
 * pairs.
 */
#include "api_fixture.h"

#include "support/test_main.h"

#include "app/startup_steps.h"
#include "content/clipboard_attribution.h"
#include "core/app_globals.h"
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
    // Qt Test also calls this before each data row. Without it the pairs of one row would still be
    // there in the next, and "ordinary words" could not end in an empty object.
    void init() { resetRequestLayer(); }
    void cleanup() { resetRequestLayer(); }

    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("link tail") << QStringLiteral("join?u=42&channel=store")
                                   << QByteArray(R"({"u":"42","channel":"store"})");
        // Both question marks stand before the first equals sign, so everything up to the second
        // is dropped. In the next row the mark follows "u=" and stays part of the value.
        QTest::newRow("cut twice") << QStringLiteral("a?b?u=1") << QByteArray(R"({"u":"1"})");
        QTest::newRow("question in a value")
            << QStringLiteral("u=1?x=2") << QByteArray(R"({"u":"1?x=2"})");
        // Decoding comes before splitting: the text becomes "u=a&b", which gives u=a and a piece
        // "b" that is dropped for having no equals sign.
        QTest::newRow("encoded ampersand splits")
            << QStringLiteral("u=a%26b") << QByteArray(R"({"u":"a"})");
        // White space is removed inside values as well as around them, so "x y" ends as "xy".
        QTest::newRow("white space everywhere") << QStringLiteral(" u = 7 & channel = x y\t")
                                                << QByteArray(R"({"u":"7","channel":"xy"})");
        // "=5" is dropped for its empty key and "m" for its missing equals sign, but "k=" counts
        // as a pair with an empty value.
        QTest::newRow("empty key, empty value, no equals")
            << QStringLiteral("=5&k=&m") << QByteArray(R"({"k":""})");
        QTest::newRow("last value wins") << QStringLiteral("k=1&k=2") << QByteArray(R"({"k":"2"})");
        // "%zz" is no valid escape, so the whole text is split undecoded. Its first piece has no
        // equals sign and drops out, and u=3 remains.
        QTest::newRow("undecodable is parsed raw")
            << QStringLiteral("%zz&u=3") << QByteArray(R"({"u":"3"})");
        // The byte FF never occurs in UTF-8, so decoding fails for the whole text and the value
        // keeps its escape as written.
        QTest::newRow("bytes that are no utf-8")
            << QStringLiteral("u=%ff&v=1") << QByteArray(R"({"u":"%ff","v":"1"})");
        // A plus is not read as a blank, as it would be in form encoding.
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
        // Comparing the dumped text also fixes the order of the pairs, which is the order they
        // were found in.
        QCOMPARE(QByteArray::fromStdString(clipboardAttribution().dump()), expected);
    }

    void readsAddUp() {
        parseClipboardAttribution(QStringLiteral("u=42"));
        parseClipboardAttribution(QStringLiteral("channel=web"));
        // A clipboard without text, or without pairs, leaves what earlier reads found.
        parseClipboardAttribution(QString());
        parseClipboardAttribution(QStringLiteral("copied words"));
        QCOMPARE(QByteArray::fromStdString(clipboardAttribution().dump()),
                 QByteArray(R"({"u":"42","channel":"web"})"));
        QCOMPARE(clipboardAttributionValue(QStringLiteral("u")), std::optional<QString>(u"42"_qs));
        QVERIFY(!clipboardAttributionValue(QStringLiteral("source")));
    }

    // The configuration's link, "?" or "&" after it, then the code as it is.
    void referralLink_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("link");
        QTest::newRow("plain link") << QByteArray("{\"referral_link\":\"s/r\"}") << "42"
                                    << "s/r?u=42";
        QTest::newRow("link with a query") << QByteArray("{\"referral_link\":\"s/r?x=1\"}") << "42"
                                           << "s/r?x=1&u=42";
        QTest::newRow("code kept as it is")
            << QByteArray("{\"referral_link\":\"https://t.example/j\"}") << "a b&c"
            << "https://t.example/j?u=a b&c";
        QTest::newRow("no setting") << QByteArray("{}") << "42"
                                    << "";
        // A null is treated like a missing setting and gives no link, instead of failing as a
        // value that is not text.
        QTest::newRow("null setting") << QByteArray("{\"referral_link\":null}") << "42"
                                      << "";
        QTest::newRow("empty setting") << QByteArray("{\"referral_link\":\"\"}") << "42"
                                       << "";
        QTest::newRow("no code") << QByteArray("{\"referral_link\":\"s/r\"}") << QString() << "";
        QTest::newRow("empty code") << QByteArray("{\"referral_link\":\"s/r\"}") << ""
                                    << "";
    }
    void referralLink() {
        QFETCH(QByteArray, config);
        QFETCH(QString, code);
        QFETCH(QString, link);
        appGlobals().remoteConfig = Json::parse(config.toStdString());
        // The column holds a plain QString, so a null string stands for no code at all and "" for
        // a code that is empty. Both have to give an empty link.
        const std::optional<QString> given = code.isNull() ? std::nullopt : std::optional(code);
        // The namespace is needed: inside the class the bare name means this slot, which hides the
        // function under test. The same goes for referAppLink below.
        QCOMPARE(tesk::referralLink(given), link);
    }

    // The first of the three settings that is present, even when it is empty.
    void referAppLink_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("link");
        // The winning key is written last in this JSON, so the result shows a fixed precedence and
        // not the order in the text.
        QTest::newRow("refer_app_link first")
            << QByteArray("{\"official_web_domain\":\"w\",\"computer_refer_mobile\":\"m\",\"refer_"
                          "app_link\":\"r\"}")
            << "r";
        QTest::newRow("then computer_refer_mobile")
            << QByteArray("{\"computer_refer_mobile\":\"m\",\"official_web_domain\":\"w\"}") << "m";
        QTest::newRow("then official_web_domain")
            << QByteArray("{\"official_web_domain\":\"w\"}") << "w";
        QTest::newRow("present but empty ends the search")
            << QByteArray("{\"refer_app_link\":\"\",\"computer_refer_mobile\":\"m\"}") << "";
        QTest::newRow("none") << QByteArray("{}") << "";
    }
    void referAppLink() {
        QFETCH(QByteArray, config);
        QFETCH(QString, link);
        appGlobals().remoteConfig = Json::parse(config.toStdString());
        QCOMPARE(tesk::referAppLink(), link);
    }

    void readsTheSystemClipboardWithoutLoggingIt() {
        QTemporaryDir folder;
        // Earlier loggers are dropped first so that the new ones write into this test's own
        // folder, where the file is read back below.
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
        // The step must have logged its two marks. Without these checks an empty log would also
        // pass the searches for the values below.
        QVERIFY(text.contains("Tlfcs"));
        QVERIFY(text.contains("Tlfcc"));
        QVERIFY(!text.contains("pa55word"));
        QVERIFY(!text.contains("promo"));
        resetLoggers();
    }
};

TESK_TEST(ClipboardAttributionTest)
#include "tst_clipboard_attribution.moc"
