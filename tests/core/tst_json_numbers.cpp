#include "core/json.h"

#include "support/test_main.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tesk;

namespace {

using Whole = std::optional<qint64>;

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
constexpr qint64 kLowest = std::numeric_limits<qint64>::min();

} // namespace

class JsonNumbersTest : public QObject {
    Q_OBJECT
private slots:
    void doublesCutTowardZero_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<Whole>("whole");
        const double twoTo63 = std::ldexp(1.0, 63);
        QTest::newRow("whole") << 12.0 << Whole(12);
        QTest::newRow("fraction") << 10.9 << Whole(10);
        QTest::newRow("negative fraction") << -10.9 << Whole(-10);
        QTest::newRow("1e30") << 1e30 << Whole();
        QTest::newRow("-1e30") << -1e30 << Whole();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << Whole();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << Whole();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << Whole();
        QTest::newRow("lowest 64-bit") << -twoTo63 << Whole(kLowest);
        QTest::newRow("2^63") << twoTo63 << Whole();
        QTest::newRow("largest double below 2^63")
            << std::nextafter(twoTo63, 0.0) << Whole(qint64(9223372036854774784));
    }
    void doublesCutTowardZero() {
        QFETCH(double, value);
        QFETCH(Whole, whole);
        QCOMPARE(truncatedWhole(value), whole);
    }

    // What the record readers make of one value under "n": the integer fields of the records
    // (truncatedNumber of the text form) and the whole-number reader. Unreadable is the
    // default, as for a missing field.
    void recordReaders_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<Whole>("whole");
        QTest::newRow("integer") << QByteArray("12") << qint64(12) << Whole(12);
        QTest::newRow("fraction") << QByteArray("12.9") << qint64(12) << Whole();
        QTest::newRow("negative fraction") << QByteArray("-12.9") << qint64(-12) << Whole();
        QTest::newRow("text fraction") << QByteArray(R"("12.9")") << qint64(12) << Whole();
        QTest::newRow("1e30") << QByteArray("1e30") << qint64(0) << Whole();
        QTest::newRow("-1e30") << QByteArray("-1e30") << qint64(0) << Whole();
        QTest::newRow("text 1e30") << QByteArray(R"("1e30")") << qint64(0) << Whole();
        QTest::newRow("text inf") << QByteArray(R"("inf")") << qint64(0) << Whole();
        QTest::newRow("text -inf") << QByteArray(R"("-inf")") << qint64(0) << Whole();
        QTest::newRow("text nan") << QByteArray(R"("nan")") << qint64(0) << Whole();
        QTest::newRow("text 1e400") << QByteArray(R"("1e400")") << qint64(0) << Whole();
        QTest::newRow("largest 64-bit")
            << QByteArray("9223372036854775807") << kLargest << Whole(kLargest);
        QTest::newRow("lowest 64-bit")
            << QByteArray("-9223372036854775808") << kLowest << Whole(kLowest);
        QTest::newRow("one past 64 bits")
            << QByteArray("9223372036854775808") << qint64(0) << Whole();
        QTest::newRow("largest unsigned 64-bit")
            << QByteArray("18446744073709551615") << qint64(0) << Whole();
        QTest::newRow("text largest 64-bit")
            << QByteArray(R"("9223372036854775807")") << kLargest << Whole(kLargest);
        QTest::newRow("text one past 64 bits")
            << QByteArray(R"("9223372036854775808")") << qint64(0) << Whole();
        QTest::newRow("null") << QByteArray("null") << qint64(0) << Whole();
    }
    void recordReaders() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, number);
        QFETCH(Whole, whole);
        const std::optional<Json> map = parseJson("{\"n\": " + value + '}');
        QVERIFY(map);
        QCOMPARE(truncatedNumber(jsonText(*map, "n")), number);
        QCOMPARE(jsonWholeNumber((*map)["n"]), whole);
    }

    // A number beyond a double's range is no JSON document at all; a text can still say so.
    void numbersBeyondDoublesMakeNoDocument() {
        QVERIFY(!parseJson(QByteArray(R"({"n": 1e400})")));
        QVERIFY(!parseJson(QByteArray(R"({"n": -1e400})")));
    }
};

TESK_TEST(JsonNumbersTest)

#include "tst_json_numbers.moc"
