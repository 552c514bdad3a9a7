/*
 * Checks how host addresses are recovered from a page that carries encrypted blocks between two
 * text markers. A test builds its page with needleBlock and marked, passes it to
 * extractNeedleHosts and compares the whole list, so order and duplicates count as much as
 * content. No server takes part. The fixture is set up and torn down around each test, because the
 * blocks are written and read with process-wide state.
 */
#include "api/backup_pages.h"

#include "host_fixture.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

QString marked(const QString& inner) {
    return needleOpeningMarker() + inner + needleClosingMarker();
}

// A block whose base64 text holds a "+", so a page can hide it behind an escape.
QString blockWithPlus(const QString& plain) {
    // The IV is random, so each attempt gives a different ciphertext for the same text, and
    // repeating is enough to meet a suitable "+".
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString block = needleBlock(plain);
        // The 16-byte IV takes 24 base64 characters, so the search starts at the ciphertext. An
        // index above 30 leaves room for the caller's cut at 20 to fall well before the "+".
        if (block.indexOf(QLatin1Char('+'), 24) > 30)
            return block;
    }
    return {};
}

} // namespace

class BackupPagesTest : public QObject {
    Q_OBJECT
    HostFixture fixture;

private slots:
    void init() { fixture.setUp(); }
    void cleanup() { fixture.tearDown(); }

    void markersAreTheBase64FormsOfTheMarkerWord() {
        QCOMPARE(needleOpeningMarker(), QStringLiteral("dmVsbmVlZGxl"));
        QCOMPARE(needleClosingMarker(), QStringLiteral("L3ZlbG5lZWRsZQ"));
    }

    // The address b stands in both blocks and keeps the place of its first appearance, so four
    // entries give three hosts.
    void twoBlocksGiveTheirHostsInOrderWithoutDuplicates() {
        const QString page =
            QStringLiteral("<html><body><p>Travel notes</p>") +
            marked(needleBlock(QStringLiteral("https://a.tesk.invalid|https://b.tesk.invalid"))) +
            QStringLiteral("<p>more text</p>\n") +
            marked(
                needleBlock(QStringLiteral("https://b.tesk.invalid|vel://c.tesk.invalid:9000"))) +
            QStringLiteral("</body></html>");
        QCOMPARE(extractNeedleHosts(page),
                 QStringList({QStringLiteral("https://a.tesk.invalid"),
                              QStringLiteral("https://b.tesk.invalid"),
                              QStringLiteral("vel://c.tesk.invalid:9000")}));
    }

    void blockSplitByMarkupEntityAndEscapeStillDecrypts() {
        const QString block = blockWithPlus(QStringLiteral("https://split.tesk.invalid"));
        QVERIFY(!block.isEmpty());
        const qsizetype plus = block.indexOf(QLatin1Char('+'), 24);
        // The first cut, at 20, falls inside the IV's 24 characters, and the later ones fall in
        // the ciphertext, so both parts have to survive the cleaning.
        QString noisy = block.left(20) + QStringLiteral("</p>\n<p class=\"x\">&nbsp;") +
                        block.mid(20, plus - 20) + QStringLiteral("\\u002B") +
                        block.mid(plus + 1, 5) + QStringLiteral("<br/>\r\n  &amp; ") +
                        block.mid(plus + 6);
        const QString page = QStringLiteral("<p>") + marked(noisy) + QStringLiteral("</p>");
        // Comparing the cleaned text first tells a cleaning error from a decryption error.
        QCOMPARE(cleanNeedleBlock(noisy), block);
        QCOMPARE(extractNeedleHosts(page),
                 QStringList{QStringLiteral("https://split.tesk.invalid")});
    }

    void pageBlocksCarryNoPaddingWhileStoredValuesDo() {
        // 26 bytes: no multiple of 16.
        const QString plain = QStringLiteral("https://odd.tesk.invalid:1");
        // 26 bytes leave a remainder of 10 after one 16-byte block, so a reader that insists on
        // padding has to refuse this text.
        const QString block = needleBlock(plain);
        QCOMPARE(decryptStoredText(block, QString()), plain);
        QCOMPARE(decryptStoredText(block), QString());
        QCOMPARE(extractNeedleHosts(marked(block)), QStringList{plain});
    }

    void blocksThatGiveNoUsableHostAddNothing_data() {
        QTest::addColumn<QString>("inner");
        QTest::newRow("empty block") << QString();
        QTest::newRow("noise only") << QStringLiteral("<b>&amp;</b>");
        // Four base64 characters decode to three bytes, too few even for the 16-byte IV.
        QTest::newRow("not decryptable") << QStringLiteral("AAAA");
        QTest::newRow("wrong key") << QString::fromLatin1(crypto::secureRandomBytes(16).toBase64() +
                                                          crypto::secureRandomBytes(40).toBase64());
        QTest::newRow("no addresses")
            << needleBlock(QStringLiteral("||not an address|ftp://no-port.tesk.invalid|"));
    }

    void blocksThatGiveNoUsableHostAddNothing() {
        QFETCH(QString, inner);
        // The good block comes second, so the test also shows that a useless block does not end
        // the search.
        const QString page =
            marked(inner) + marked(needleBlock(QStringLiteral("https://kept.tesk.invalid")));
        QCOMPARE(extractNeedleHosts(page),
                 QStringList{QStringLiteral("https://kept.tesk.invalid")});
    }

    void pageWithoutMarkersGivesNothing() {
        QVERIFY(extractNeedleHosts(QStringLiteral("<p>nothing here</p>")).isEmpty());
        // An opening marker alone is no block.
        QVERIFY(extractNeedleHosts(needleOpeningMarker() +
                                   needleBlock(QStringLiteral("https://x.tesk.invalid")))
                    .isEmpty());
    }
};

TESK_TEST(BackupPagesTest)
#include "tst_backup_pages.moc"
