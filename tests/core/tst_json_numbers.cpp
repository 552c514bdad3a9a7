/*
 * Pins how JSON values turn into whole numbers and texts, above all at the edges of 64-bit
 * integers and doubles. Each table row gives a value or a small document, and the test of the same
 * name parses it and asks one or more readers for the result. An empty optional stands for no
 * readable value, which the tables keep apart from zero and from empty text. The tests share no
 * state, so their order does not matter.
 */
#include "core/json.h"

#include "support/test_main.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tesk;

namespace {

using Whole = std::optional<qint64>;
using Text = std::optional<QString>;

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
constexpr qint64 kLowest = std::numeric_limits<qint64>::min();

} // namespace

class JsonNumbersTest : public QObject {
    Q_OBJECT
private slots:
    void doublesCutTowardZero_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<Whole>("whole");
        // 2^63 is exact as a double, while the largest qint64, 2^63 - 1, is not and would round up
        // to 2^63. The bounds are therefore built from the power of two and not from kLargest.
        const double twoTo63 = std::ldexp(1.0, 63);
        QTest::newRow("whole") << 12.0 << Whole(12);
        QTest::newRow("fraction") << 10.9 << Whole(10);
        QTest::newRow("negative fraction") << -10.9 << Whole(-10);
        // Casting a double outside the qint64 range is undefined in C++, so this row and the
        // infinities and NaN must be turned away before the cast.
        QTest::newRow("1e30") << 1e30 << Whole();
        QTest::newRow("-1e30") << -1e30 << Whole();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << Whole();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << Whole();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << Whole();
        // The range is lopsided: -2^63 is itself the lowest qint64 and is accepted, while +2^63 in
        // the next row is one past the largest and is refused.
        QTest::newRow("lowest 64-bit") << -twoTo63 << Whole(kLowest);
        QTest::newRow("2^63") << twoTo63 << Whole();
        // Doubles just below 2^63 lie 1024 apart, so the nearest one is 9223372036854775808 - 1024
        // = 9223372036854774784. It must come through exactly, which rules out a bound set too
        // low.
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
        // Here the two readers part: the integer field cuts 12.9 to 12, while the whole-number
        // reader refuses a value with a fraction.
        QTest::newRow("fraction") << QByteArray("12.9") << qint64(12) << Whole();
        QTest::newRow("negative fraction") << QByteArray("-12.9") << qint64(-12) << Whole();
        QTest::newRow("text fraction") << QByteArray(R"("12.9")") << qint64(12) << Whole();
        QTest::newRow("1e30") << QByteArray("1e30") << qint64(0) << Whole();
        QTest::newRow("-1e30") << QByteArray("-1e30") << qint64(0) << Whole();
        QTest::newRow("text 1e30") << QByteArray(R"("1e30")") << qint64(0) << Whole();
        // Text-to-double conversions commonly accept words such as inf and nan, so a text can
        // bring in values that a JSON number cannot express.
        QTest::newRow("text inf") << QByteArray(R"("inf")") << qint64(0) << Whole();
        QTest::newRow("text -inf") << QByteArray(R"("-inf")") << qint64(0) << Whole();
        QTest::newRow("text nan") << QByteArray(R"("nan")") << qint64(0) << Whole();
        QTest::newRow("text 1e400") << QByteArray(R"("1e400")") << qint64(0) << Whole();
        QTest::newRow("largest 64-bit")
            << QByteArray("9223372036854775807") << kLargest << Whole(kLargest);
        QTest::newRow("lowest 64-bit")
            << QByteArray("-9223372036854775808") << kLowest << Whole(kLowest);
        // This is 2^63, which fits an unsigned 64-bit integer but not a signed one. A plain cast
        // would wrap to the lowest qint64, so both readers must treat it as unreadable.
        QTest::newRow("one past 64 bits")
            << QByteArray("9223372036854775808") << qint64(0) << Whole();
        // 2^64 - 1 would become -1 in a plain cast; the expected result is the default 0 and no
        // whole number.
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
        // The row's bytes go in as raw JSON: 12 gives {"n": 12}, a number, while a row with its
        // own quotes gives a string.
        const std::optional<Json> map = parseJson("{\"n\": " + value + '}');
        QVERIFY(map);
        // The value passes through its text form first, so numbers and quoted numbers take the
        // same way into truncatedNumber.
        QCOMPARE(truncatedNumber(jsonText(*map, "n")), number);
        QCOMPARE(jsonWholeNumber((*map)["n"]), whole);
    }

    // The text of the value under "n", read directly, through a path of one key and through a
    // path of two; numbers keep their JSON form.
    void textsAtAKey_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<Text>("text");
        QTest::newRow("absent key") << QByteArray("{}") << Text();
        QTest::newRow("null") << QByteArray(R"({"n": null})") << Text();
        QTest::newRow("text") << QByteArray(R"({"n": "a b"})") << Text("a b");
        // An empty text is a value that is present, unlike the absent key and null above, which
        // give no text at all.
        QTest::newRow("empty text") << QByteArray(R"({"n": ""})") << Text("");
        QTest::newRow("digits as text") << QByteArray(R"({"n": "012"})") << Text("012");
        QTest::newRow("integer") << QByteArray(R"({"n": 12})") << Text("12");
        QTest::newRow("negative integer") << QByteArray(R"({"n": -12})") << Text("-12");
        // This number is past the signed range and would lose digits as a double, yet its text
        // must match digit for digit.
        QTest::newRow("large integer")
            << QByteArray(R"({"n": 18446744073709551615})") << Text("18446744073709551615");
        QTest::newRow("lowest 64-bit")
            << QByteArray(R"({"n": -9223372036854775808})") << Text("-9223372036854775808");
        // A double keeps its mark as one: 12.0 does not shorten to 12, and 1e21 below gains the
        // plus sign of the serialised form.
        QTest::newRow("whole double") << QByteArray(R"({"n": 12.0})") << Text("12.0");
        QTest::newRow("double") << QByteArray(R"({"n": 0.1})") << Text("0.1");
        QTest::newRow("double with exponent") << QByteArray(R"({"n": 1e21})") << Text("1e+21");
        QTest::newRow("true") << QByteArray(R"({"n": true})") << Text("true");
        QTest::newRow("false") << QByteArray(R"({"n": false})") << Text("false");
        QTest::newRow("list") << QByteArray(R"({"n": [1, "a", null]})") << Text(R"([1,"a",null])");
        QTest::newRow("map") << QByteArray(R"({"n": {"a": 1}})") << Text(R"({"a":1})");
        // A root that is not a map gives no text, and the reader must not throw on it. The map
        // inside the list is not searched.
        QTest::newRow("list, no map") << QByteArray(R"([{"n": 1}])") << Text();
        QTest::newRow("text, no map") << QByteArray(R"("n")") << Text();
        QTest::newRow("null, no map") << QByteArray("null") << Text();
    }
    void textsAtAKey() {
        QFETCH(QByteArray, document);
        QFETCH(Text, text);
        const std::optional<Json> root = parseJson(document);
        QVERIFY(root);
        QCOMPARE(jsonText(*root, "n"), text);
        // This reader folds absent, null and empty text into one empty result.
        QCOMPARE(jsonTextOrEmpty(*root, "n"), text.value_or(QString()));
        QCOMPARE(jsonTextAt(*root, {"n"}), text);
        // Wrapping the root under "m" makes the path two keys long, so a root that is no map now
        // stands in the middle of the path.
        QCOMPARE(jsonTextAt(Json{{"m", *root}}, {"m", "n"}), text);
        // jsonValueText gets a value that exists and so has no empty result: for null it gives the
        // word null. The guard is needed because at() throws on a missing key or a root that is no
        // map.
        if (root->is_object() && root->contains("n"))
            QCOMPARE(jsonValueText(root->at("n")), text.value_or(QStringLiteral("null")));
    }

    // The path "a", "b", "c": every step must meet a map that holds the key.
    void textsAtAPath_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("found");
        QTest::addColumn<Text>("text");
        QTest::newRow("whole path") << QByteArray(R"({"a": {"b": {"c": 5}}})") << true << Text("5");
        // Being found and having a text are separate results: the null at the end is reached, so
        // jsonAt gives a pointer, but there is no text to return.
        QTest::newRow("null at the end")
            << QByteArray(R"({"a": {"b": {"c": null}}})") << true << Text();
        QTest::newRow("absent at the end") << QByteArray(R"({"a": {"b": {}}})") << false << Text();
        QTest::newRow("number on the way") << QByteArray(R"({"a": {"b": 7}})") << false << Text();
        QTest::newRow("text on the way") << QByteArray(R"({"a": "b"})") << false << Text();
        QTest::newRow("null on the way") << QByteArray(R"({"a": null})") << false << Text();
        // A path does not step into list entries, even when the first entry holds the rest of the
        // path.
        QTest::newRow("list on the way")
            << QByteArray(R"({"a": [{"b": {"c": 5}}]})") << false << Text();
        QTest::newRow("root no map") << QByteArray("[1]") << false << Text();
    }
    void textsAtAPath() {
        QFETCH(QByteArray, document);
        QFETCH(bool, found);
        QFETCH(Text, text);
        const std::optional<Json> root = parseJson(document);
        QVERIFY(root);
        QCOMPARE(jsonAt(*root, {"a", "b", "c"}) != nullptr, found);
        QCOMPARE(jsonTextAt(*root, {"a", "b", "c"}), text);
        // An empty path gives the root itself, by address and not as a copy.
        QCOMPARE(jsonAt(*root, {}), &*root);
    }

    // The entries of a list as texts (every entry) and as strings (only the string entries).
    void listTexts_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("strings");
        // Among the entries of a list, null becomes the text null, while null under a key gives no
        // text. This keeps the texts in step with the entries, ten for ten.
        QTest::newRow("mixed entries")
            << QByteArray(R"(["a", "", 1, 18446744073709551615, 2.0, 2.5, true, null, {"k": "v"},
                             [1]])")
            << QStringList{"a",   "",     "1",    "18446744073709551615", "2.0",
                           "2.5", "true", "null", R"({"k":"v"})",         "[1]"}
            << QStringList{"a", ""};
        QTest::newRow("empty list") << QByteArray("[]") << QStringList() << QStringList();
        // Anything but a list gives an empty result, the same as an empty list.
        QTest::newRow("map") << QByteArray(R"({"a": "b"})") << QStringList() << QStringList();
        QTest::newRow("text") << QByteArray(R"("a")") << QStringList() << QStringList();
        QTest::newRow("null") << QByteArray("null") << QStringList() << QStringList();
    }
    void listTexts() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, strings);
        const std::optional<Json> value = parseJson(document);
        QVERIFY(value);
        QCOMPARE(jsonTexts(*value), texts);
        QCOMPARE(jsonStrings(*value), strings);
        // The way back: jsonList stores the texts as strings, so jsonStrings now returns the whole
        // list, "1" and "null" included, where the first document gave it just "a" and the empty
        // text.
        const Json list = jsonList(texts);
        QVERIFY(list.is_array());
        QCOMPARE(jsonStrings(list), texts);
    }

    // A number beyond a double's range is no JSON document at all; a text can still say so.
    void numbersBeyondDoublesMakeNoDocument() {
        // Unlike the text 1e400 in recordReaders, which parses and then reads as the default, the
        // bare number makes the whole document fail.
        QVERIFY(!parseJson(QByteArray(R"({"n": 1e400})")));
        QVERIFY(!parseJson(QByteArray(R"({"n": -1e400})")));
    }
};

TESK_TEST(JsonNumbersTest)

#include "tst_json_numbers.moc"
