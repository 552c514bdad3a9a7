/*
 * Tables of inputs and expected results for plain functions: comparing versions, checking a
 * version against bounds, turning a text into a number, and building a download link. Each _data()
 * function fills the rows, and the test of the same name runs once for each row. There is no
 * shared state, so the tests can run in any order.
 */
#include "core/text_id.h"
#include "core/update_info.h"
#include "core/version_range.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;

class VersionsTest : public QObject {
    Q_OBJECT
private slots:
    void newerVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        // As text, "1.10.0" would sort before "1.9.9", since "1" comes before "9". Compared part
        // by part as numbers, 10 is more than 9.
        QTest::newRow("minor by number, not by text") << "1.10.0"
                                                      << "1.9.9" << true;
        QTest::newRow("and not the other way") << "1.9.9"
                                               << "1.10.0" << false;
        QTest::newRow("major wins") << "2.0"
                                    << "1.99.99" << true;
        // With the missing part read as 0 the two versions are equal. Together with the next row
        // this shows that neither counts as newer than the other.
        QTest::newRow("missing part counts 0") << "1.2"
                                               << "1.2.0" << false;
        QTest::newRow("equal the other way") << "1.2.0"
                                             << "1.2" << false;
        QTest::newRow("non-numeric part counts 0") << "1.2.x"
                                                   << "1.2.0" << false;
        // "x" counts as 0, so this compares 1.2.1 with 1.2.0.
        QTest::newRow("revision") << "1.2.1"
                                  << "1.2.x" << true;
        QTest::newRow("malformed is never newer") << "new"
                                                  << "0.0.1" << false;
        QTest::newRow("absent remote version") << "0"
                                               << "1.0.0" << false;
    }
    void newerVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, newer);
        // The comparison is strict: equal versions give false in both directions.
        QCOMPARE(isNewerVersion(a, b), newer);
    }

    // An empty text means that there is no bound on that side. The maximum comes before the
    // minimum, in the columns and in the call, and swapping the two would turn the results round.
    void versionRange_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("outside");
        QTest::newRow("no bounds") << "1.0.0"
                                   << ""
                                   << "" << false;
        QTest::newRow("below the minimum") << "1.0.0"
                                           << ""
                                           << "9.0.0" << true;
        QTest::newRow("above the maximum") << "1.0.1"
                                           << "1.0.0"
                                           << "" << true;
        // Both bounds belong to the range. The maximum "1.0" equals 1.0.0, so the version lies on
        // both and is not outside.
        QTest::newRow("on both bounds") << "1.0.0"
                                        << "1.0"
                                        << "1.0.0" << false;
    }
    void versionRange() {
        QFETCH(QString, version);
        QFETCH(QString, maximum);
        QFETCH(QString, minimum);
        QFETCH(bool, outside);
        QCOMPARE(isVersionOutsideRange(version, maximum, minimum), outside);
    }

    void textIds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("id");
        QTest::newRow("empty") << "" << qint64(0);
        // The decimal codes 97, 98 and 99 are joined as digits, not added: 979899. This is below
        // 2^31, so the modulus leaves it as it is.
        QTest::newRow("codes strung together") << "abc" << qint64(979899);
        // "abcd" gives the run 979899100 (nine digits), "e" adds 101: twelve digits, one run.
        QTest::newRow("a run of twelve digits") << "abcde" << qint64(979899100101 % (1LL << 31));
        // Two runs: 979899100101 and then 102 ("f").
        QTest::newRow("a second run is added")
            << "abcdef" << qint64((979899100101 + 102) % (1LL << 31));
    }
    void textIds() {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        QCOMPARE(textToId(text, kNotificationIdModulus), id);
    }

    void longTextsStayBelowTheModulus() {
        // The code 0x4E2D is 20013 in decimal, so 500 of them make 2500 digits. That is far more
        // than a qint64 can hold as one number, so the result depends on the text being split into
        // runs.
        const QString text(500, QChar(0x4E2D));
        const qint64 id = textToId(text, kNotificationIdModulus);
        QVERIFY(id >= 0 && id < kNotificationIdModulus);
        // The same text must give the same number each time.
        QCOMPARE(textToId(text, kNotificationIdModulus), id);
    }

    void updateLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("link");
        // "manifest" is replaced in the folder and in the file name alike. The address already has
        // a query, so the version is joined with "&".
        QTest::newRow("manifest renamed outside English")
            << "https://d.example/manifest/manifest.json?x=1"
            << "zh_hans"
            << "https://d.example/manifest_zh_hans/manifest_zh_hans.json?x=1&v=2.0.0";
        QTest::newRow("English keeps it") << "https://d.example/manifest.json?x=1"
                                          << "en"
                                          << "https://d.example/manifest.json?x=1&v=2.0.0";
        // There is no "manifest" in this address, so the language changes nothing. Without a query
        // the version starts one with "?".
        QTest::newRow("no query yet") << "https://d.example/tesk.exe"
                                      << "zh_hans"
                                      << "https://d.example/tesk.exe?v=2.0.0";
    }
    void updateLinks() {
        QFETCH(QString, url);
        QFETCH(QString, language);
        QFETCH(QString, link);
        QCOMPARE(updateLinkFor(url, language, QStringLiteral("2.0.0")), link);
    }
};

TESK_TEST(VersionsTest)
#include "tst_versions.moc"
