/*
 * Checks how a request's address is put together: which of several candidate paths is taken, how
 * the mode behind that choice follows from a host, how query strings are built and encoded, and
 * how a path and a host become a base and an address. The path and encoding checks run from tables
 * of rows, the others in plain sequences. The mode and target checks work on a shared request
 * layer, so they reset it before they start, and it is reset again after every test.
 */
#include "api_fixture.h"

#include "support/test_main.h"

#include "api/request_paths.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name ending
// in _data, which supplies its rows. Renaming one of a pair without the other breaks the link.
class RequestPathsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, even a failed one, so a
    // changed API version or host doesn't reach the next test.
    void cleanup() { resetRequestLayer(); }

    // The rows fix an order of preference for each mode: "3", "get" and unknown modes take current
    // before legacy, "1" takes legacy before current, and "vel" tries tcp, then current, then
    // legacy.
    void choosingAPath_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("tcp");
        QTest::addColumn<QString>("expected");
        // A null text stands for an absent path.
        const QString none;
        QTest::newRow("3: current") << "3"
                                    << "/c"
                                    << "/l"
                                    << "/t"
                                    << "/c";
        QTest::newRow("3: legacy when no current") << "3" << none << "/l"
                                                   << "/t"
                                                   << "/l";
        QTest::newRow("get: current") << "get"
                                      << "/c"
                                      << "/l" << none << "/c";
        QTest::newRow("1: legacy") << "1"
                                   << "/c"
                                   << "/l"
                                   << "/t"
                                   << "/l";
        QTest::newRow("1: current when no legacy") << "1"
                                                   << "/c" << none << none << "/c";
        // This is the only mode here that takes the tcp path; the rows for "3", "1" and "9" offer
        // "/t" as well and pass it over.
        QTest::newRow("vel: tcp") << "vel"
                                  << "/c"
                                  << "/l"
                                  << "/t"
                                  << "/t";
        QTest::newRow("vel: current") << "vel"
                                      << "/c"
                                      << "/l" << none << "/c";
        QTest::newRow("vel: legacy") << "vel" << none << "/l" << none << "/l";
        QTest::newRow("unknown mode: current") << "9"
                                               << "/c"
                                               << "/l"
                                               << "/t"
                                               << "/c";
        // With no candidate at all the result is an empty text, not a failure.
        QTest::newRow("nothing") << "3" << none << none << none << "";
    }

    // A table column can't be left out, so absence travels as a null QString and becomes nullopt
    // here. The test is isNull, not isEmpty: an empty but non-null text would still count as a
    // path that is present.
    void choosingAPath() {
        QFETCH(QString, mode);
        QFETCH(QString, current);
        QFETCH(QString, legacy);
        QFETCH(QString, tcp);
        QFETCH(QString, expected);
        auto optional = [](const QString& text) {
            return text.isNull() ? std::nullopt : std::optional<QString>(text);
        };
        QCOMPARE(choosePath(optional(current), optional(legacy), optional(tcp), mode), expected);
    }

    void modesOfHosts() {
        resetRequestLayer();
        auto& environment = apiEnvironment();
        QCOMPARE(apiModeForHost(), QStringLiteral("3"));
        QCOMPARE(apiModeForHost(QStringLiteral("https://api.example.net")), QStringLiteral("3"));
        QCOMPARE(apiModeForHost(QStringLiteral("vel://1.2.3.4:9000")), QStringLiteral("vel"));
        environment.apiVersion = QStringLiteral("1");
        QCOMPARE(apiModeForHost(QStringLiteral("http://api.example.net")), QStringLiteral("1"));
        // The current mode follows the chosen host once recomputed, and choosePath reads it.
        environment.chosenHost = QStringLiteral("vel://1.2.3.4:9000");
        // The current mode is a stored result, so setting chosenHost has to be followed by this
        // call before currentApiMode is read.
        environment.recomputeApiMode();
        QCOMPARE(environment.currentApiMode(), QStringLiteral("vel"));
        // Without a mode argument choosePath falls back on the current one, now "vel", and so
        // picks the tcp path.
        QCOMPARE(choosePath(QStringLiteral("/c"), QStringLiteral("/l"), QStringLiteral("/t")),
                 QStringLiteral("/t"));
    }

    void queries() {
        QCOMPARE(querySeparator(QStringLiteral("/a")), QStringLiteral("?"));
        QCOMPARE(querySeparator(QStringLiteral("/a?cmd=b")), QStringLiteral("&"));
        // The keys are out of alphabetical order on purpose: the expected strings keep b, a, c, so
        // pairs must come out in insertion order.
        const Json map = {{"b", "x&y"}, {"a", 1}, {"c", true}};
        QCOMPARE(encodeQueryParams(map), QStringLiteral("b=x&y&a=1&c=true"));
        QCOMPARE(buildQueryString(map, QStringLiteral("?")), QStringLiteral("?b=x&y&a=1&c=true"));
        // An empty map yields nothing, not even the separator, so an address without parameters
        // gets no dangling "?".
        QCOMPARE(buildQueryString(Json::object(), QStringLiteral("?")), QString());
        QCOMPARE(buildQueryString(map, QString()), QStringLiteral("b=x&y&a=1&c=true"));
        // Outgoing GET pairs mark their own "&", "#" and "+" for encoding.
        QCOMPARE(encodeFullAddress(buildGetQueryString(map, QStringLiteral("?"))),
                 QStringLiteral("?b=x%26y&a=1&c=true"));
    }

    // Reserved characters pass through because the encoder sees a whole address and can't tell a
    // separator from data; a value holding "&" must be marked beforehand, as the GET query builder
    // does.
    void fullAddressEncoding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("reserved stay") << QStringLiteral("/a?b=c&d=e#f:g$h,i+j;k@l")
                                       << QStringLiteral("/a?b=c&d=e#f:g$h,i+j;k@l");
        QTest::newRow("unreserved stay")
            << QStringLiteral("AZaz09-_.~!*'()") << QStringLiteral("AZaz09-_.~!*'()");
        QTest::newRow("blank and percent")
            << QStringLiteral("a b%c") << QStringLiteral("a%20b%25c");
        QTest::newRow("bar and brackets")
            << QStringLiteral("|[]{}") << QStringLiteral("%7C%5B%5D%7B%7D");
        QTest::newRow("quotes and angles")
            << QStringLiteral("\"<>\\^`") << QStringLiteral("%22%3C%3E%5C%5E%60");
        QTest::newRow("two-byte") << QStringLiteral("é") << QStringLiteral("%C3%A9");
        // One character outside the basic plane is two UTF-16 units in a QString, yet must become
        // a single four-byte UTF-8 sequence; encoding each unit alone would break it.
        QTest::newRow("astral") << QString::fromUtf8("\xf0\x9f\x98\x80")
                                << QStringLiteral("%F0%9F%98%80");
    }

    void fullAddressEncoding() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(encodeFullAddress(text), encoded);
    }

    void requestTargets() {
        resetRequestLayer(QStringLiteral("https://api.example.net"));
        // The path has no leading slash, so the join has to add one between host and path.
        RequestTarget target = requestTarget(QStringLiteral("api/v3/x"), false, QString());
        QCOMPARE(target.address(), QStringLiteral("https://api.example.net/api/v3/x"));
        // A given host is cut off the front of the path and becomes the base.
        target = requestTarget(QStringLiteral("https://h.example:8443/api/v3/ping"), true,
                               QStringLiteral("https://h.example:8443"));
        QCOMPARE(target.base, QStringLiteral("https://h.example:8443"));
        QCOMPARE(target.path, QStringLiteral("/api/v3/ping"));
        // A full address of its own.
        target = requestTarget(QStringLiteral("https://ip.example/json?a b"), true, QString());
        // The blank in the query is encoded when the address is formed, while "?" stays as it is.
        QCOMPARE(target.address(), QStringLiteral("https://ip.example/json?a%20b"));
        // An empty path gets no slash.
        QCOMPARE(requestTarget(QString(), false, QString()).address(),
                 QStringLiteral("https://api.example.net"));
    }
};

TESK_TEST(RequestPathsTest)
#include "tst_request_paths.moc"
