/*
 * Sends requests through the API layer to a service running inside the test and checks both ends:
 * what the service recorded, and the reply map the caller gets. A failed send comes back as a map
 * with an "error" entry, while the fetch of an absolute URL throws when the transport fails. Which
 * transport and method are used follows from the environment, a process-wide state: a test that
 * changes the host or the API version there has to call recomputeApiMode before it sends if the
 * mode is to follow. The remaining tests look at helpers on their own, such as the cleaning of
 * failure reasons, the added root certificate and the exception texts.
 */
#include "api_fixture.h"

#include "support/api_send.h"
#include "support/test_main.h"

#include "api/absolute_fetch.h"
#include "api/api_errors.h"
#include "api/http_exchange.h"
#include "api/legacy_certificate.h"
#include "api/sending.h"
#include "api/transport_errors.h"
#include "core/localisation.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <map>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// The substitution of the query-form signature, written out here on its own.
QByteArray substituted(QByteArray text) {
    // The table needs at least 11 bytes, one for each source character, because the loop reads it
    // by index without checking its length.
    const QByteArray table = settings().text("querySignSubstitution").toUtf8();
    const char sources[] = "&0123456789";
    // The replacements run one after the other over the whole text, so the order counts: if "&"
    // were mapped to "3", that "3" would be replaced again when the loop reached the digit 3.
    for (int i = 0; i < 11; ++i)
        text.replace(sources[i], table[i]);
    return text;
}

} // namespace

// Qt Test calls init and cleanup around every data row too, so each row has its own service and
// its own client.
class RequestCoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> service;
    std::shared_ptr<ApiClient> client;

private slots:
    // The service is started first because the request layer is pointed at its base address. A
    // fresh client also means that flags such as legacyCertificateTrusted start anew.
    void init() {
        service = std::make_unique<FakeService>();
        QVERIFY(service->start());
        resetRequestLayer(service->baseUrl());
        client = std::make_shared<ApiClient>();
    }

    void cleanup() {
        service.reset();
        resetRequestLayer();
    }

    // A body that is a JSON object on one line is parsed; other text is passed on as a string. The
    // result goes under "data" unless the object already has that key.
    void successBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray json = "application/json; charset=utf-8";
        // An empty body gives an empty object, not an empty string, so callers can look up keys in
        // it without a special case.
        QTest::newRow("empty body") << QByteArray() << json << QByteArray(R"({"data":{}})");
        QTest::newRow("text") << QByteArray("OK") << QByteArray("text/plain")
                              << QByteArray(R"({"data":"OK"})");
        QTest::newRow("array as text")
            << QByteArray("[1,2]") << json << QByteArray(R"({"data":"[1,2]"})");
        // A line break anywhere, even a trailing one as in the next row, makes the body plain
        // text; the dump then shows the break as \n inside the string.
        QTest::newRow("object over several lines")
            << QByteArray("{\"a\":\n1}") << json << QByteArray("{\"data\":\"{\\\"a\\\":\\n1}\"}");
        QTest::newRow("object after a line break")
            << QByteArray("{\"a\":1}\n") << json << QByteArray("{\"data\":\"{\\\"a\\\":1}\\n\"}");
        QTest::newRow("key order kept") << QByteArray(R"({"z":1,"a":2,"m":3})") << json
                                        << QByteArray(R"({"data":{"z":1,"a":2,"m":3}})");
        QTest::newRow("own data returned unchanged")
            << QByteArray(R"({"status":"ok","data":{"x":1}})") << json
            << QByteArray(R"({"status":"ok","data":{"x":1}})");
        // With a 200 the status decides: an "error" key in the body is ordinary data and does not
        // turn the reply into a failure.
        QTest::newRow("error inside a success stays inside")
            << QByteArray(R"({"error":"nope"})") << json
            << QByteArray(R"({"data":{"error":"nope"}})");
        QTest::newRow("utf-8 charset") << QByteArray("{\"t\":\"\xe4\xb8\xad\"}") << json
                                       << QByteArray("{\"data\":{\"t\":\"\xe4\xb8\xad\"}}");
        // The two bytes c3 a9 are one letter in UTF-8. Without a charset each byte is read as a
        // character of its own, and writing those two out as UTF-8 gives four bytes, c3 83 c2 a9.
        QTest::newRow("no charset reads latin-1")
            << QByteArray("caf\xc3\xa9") << QByteArray("text/plain")
            << QByteArray("{\"data\":\"caf\xc3\x83\xc2\xa9\"}");
    }

    void successBodies() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, expected);
        service->answer(QStringLiteral("/api/v3/thing"), FakeAnswer::text(body, 200, contentType));
        const ReplyMap reply = send(client, QStringLiteral("/api/v3/thing"));
        // The comparison is on the dumped bytes, so a changed key order fails as well as a changed
        // value.
        QCOMPARE(QByteArray::fromStdString(reply.map.dump()), expected);
    }

    void undecodableBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // The braces make this a candidate for parsing, so it fails, whereas "[1,2]" above is
        // never parsed and passes as text.
        QTest::newRow("not json") << QByteArray("{bad}") << QByteArray("application/json");
        // The byte ff cannot occur in UTF-8, so the declared charset makes the body unreadable
        // before any JSON is looked at.
        QTest::newRow("malformed utf-8")
            << QByteArray("{\"a\":\"\xff\"}") << QByteArray("application/json; charset=utf-8");
        // ASCII ends at 7f, so e9 has no meaning under the declared charset; the same byte would
        // be readable as latin-1.
        QTest::newRow("not ascii")
            << QByteArray("caf\xe9") << QByteArray("text/plain; charset=us-ascii");
    }

    void undecodableBodies() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        service->answer(QStringLiteral("/api/v3/thing"), FakeAnswer::text(body, 200, contentType));
        const ReplyMap reply = send(client, QStringLiteral("/api/v3/thing"));
        QVERIFY(!reply.hasData());
        // The service answered 200, yet the caller sees a failure: a body that cannot be decoded
        // gives the same kind of error map as a request that went wrong.
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("ReplyFormatError"));
        QCOMPARE(jsonString(reply.error(), "message"), translate(QStringLiteral("error_9500")));
        QVERIFY(reasonOf(reply).startsWith(QLatin1String("FormatException")));
    }

    void httpFailures() {
        service->answer(QStringLiteral("/api/v3/missing"), FakeAnswer::empty(404));
        ReplyMap reply = send(client, QStringLiteral("/api/v3/missing"));
        QVERIFY(!reply.hasData());
        QCOMPARE(reply.error()["code"].get<int>(), 404);
        QCOMPARE(jsonString(reply.error(), "reason"), QStringLiteral("Not Found"));
        // The message is a template filled with the code and phrase of the status. Despite the 503
        // in its key it serves a 404 here.
        const QString filled = translate(QStringLiteral("error_503_with_code"), std::nullopt,
                                         {{QStringLiteral("code"), QStringLiteral("404")},
                                          {QStringLiteral("phrase"), QStringLiteral("Not Found")}});
        QCOMPARE(jsonString(reply.error(), "message"), filled);
        QVERIFY(filled.contains(QLatin1String("404")));
        // A plain HTTP failure carries its status as the number "code" and has no "error_code", so
        // a reader of the map must not count on both being there.
        QVERIFY(!reply.error().contains("error_code"));
        QVERIFY(reply.hasRawResponse());
        QVERIFY(reply.rawResponse);
        QCOMPARE(reply.rawResponse->statusCode, 404);

        // A body that holds its own "error" is the error map's source, unchanged.
        service->answer(QStringLiteral("/api/v3/broken"),
                        FakeAnswer::json(Json{{"error", {{"reason", "db down"}}}, {"x", 1}}, 500));
        reply = send(client, QStringLiteral("/api/v3/broken"));
        // No built entries such as "code" or "message" are mixed in; the status can still be read
        // from the raw response. Keys beside "error" stay at the top level of the map.
        QCOMPARE(QByteArray::fromStdString(reply.map["error"].dump()),
                 QByteArray(R"({"reason":"db down"})"));
        QCOMPARE(reply.map["x"].get<int>(), 1);
        QVERIFY(reply.hasRawResponse());
        QCOMPARE(reply.rawResponse->statusCode, 500);

        // Any other body is merged over the built map.
        service->answer(QStringLiteral("/api/v3/odd"),
                        FakeAnswer::json(Json{{"reason", "busy"}, {"retry", 5}}, 502));
        reply = send(client, QStringLiteral("/api/v3/odd"));
        // On a clash the body wins: its "reason" replaces the status phrase, "retry" is added, and
        // "code" and "message" stay because the body has neither.
        QCOMPARE(reply.error()["code"].get<int>(), 502);
        QCOMPARE(jsonString(reply.error(), "reason"), QStringLiteral("busy"));
        QCOMPARE(reply.error()["retry"].get<int>(), 5);
        QVERIFY(reply.error().contains("message"));
    }

    void retriesOn503() {
        // Each wait is one and a half times the last: 500, 750 and 1125 ms, together 2375 ms for
        // the three retries.
        QCOMPARE(retryDelay(0), 500ms);
        QCOMPARE(retryDelay(1), 750ms);
        QCOMPARE(retryDelay(2), 1125ms);

        // Four attempts in all, the delays shortened so that the test does not wait them out.
        httpExchangeLimits().firstRetryDelay = 20ms;
        int attempts = 0;
        service->handle(QStringLiteral("/api/v3/busy"), [&](const RecordedRequest&) {
            ++attempts;
            return FakeAnswer::empty(503);
        });
        ReplyMap reply = send(client, QStringLiteral("/api/v3/busy"));
        // One first attempt and three retries. After the last one the 503 itself is handed to the
        // caller as an ordinary HTTP failure.
        QCOMPARE(attempts, 4);
        QCOMPARE(reply.error()["code"].get<int>(), 503);

        // A 503 that recovers gives the answer.
        int calls = 0;
        service->handle(QStringLiteral("/api/v3/flaky"), [&](const RecordedRequest&) {
            return ++calls == 1 ? FakeAnswer::empty(503) : FakeAnswer::json(Json{{"ok", true}});
        });
        reply = send(client, QStringLiteral("/api/v3/flaky"));
        QCOMPARE(calls, 2);
        QVERIFY(reply.data()["ok"].get<bool>());

        // The caller's time-out bounds the retries: the answer is the time-out, not the 503
        // map that four attempts (at least 2.375 s with the usual delays) would give.
        httpExchangeLimits().firstRetryDelay = 500ms;
        // The handler for this path is still installed and counts on, so the counter has to start
        // from zero again.
        attempts = 0;
        RequestOptions bounded;
        bounded.timeout = 1000ms;
        reply = send(client, QStringLiteral("/api/v3/busy"), bounded);
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9408"));
        // Attempts start at about 0 and 500 ms; a third would need another 750 ms and fall at
        // 1250, past the limit of 1000. The range leaves room for a slow machine that manages only
        // one.
        QVERIFY(attempts >= 1 && attempts <= 2);
    }

    void tcpModeDecidesTheTransport() {
        auto& environment = apiEnvironment();
        service->answer(QStringLiteral("/api/v3/ping"), FakeAnswer::json(Json{{"mark", "m"}}));

        // The chosen host speaks TCP frames: even "post" goes there.
        environment.chosenHost = service->tcpHost();
        environment.activeHosts = {service->tcpHost()};
        environment.recomputeApiMode();
        QCOMPARE(environment.currentApiMode(), tcpModeWord());
        RequestOptions post;
        post.method = QStringLiteral("post");
        ReplyMap reply = send(client, QStringLiteral("/api/v3/ping"), post);
        QCOMPARE(jsonString(reply.data(), "mark"), QStringLiteral("m"));
        QCOMPARE(service->requests().last().transport, QStringLiteral("tcp"));

        // A given HTTP host decides by its own mode.
        RequestOptions given;
        given.useGivenHost = true;
        given.host = service->baseUrl();
        reply = send(client, service->baseUrl() + QStringLiteral("/api/v3/ping"), given);
        QCOMPARE(jsonString(reply.data(), "mark"), QStringLiteral("m"));
        QCOMPARE(service->requests().last().transport, QStringLiteral("http"));
        QCOMPARE(service->requests().last().method, QByteArray("POST"));

        // And a given TCP host with no method goes over TCP from an HTTP chosen host.
        environment.chosenHost = service->baseUrl();
        environment.activeHosts = {service->baseUrl()};
        environment.recomputeApiMode();
        // Only the host is exchanged; no method was ever set in these options, so the choice of
        // TCP comes from the host alone.
        given.host = service->tcpHost();
        reply = send(client, service->tcpHost() + QStringLiteral("/api/v3/ping"), given);
        QCOMPARE(jsonString(reply.data(), "mark"), QStringLiteral("m"));
        QCOMPARE(service->requests().last().transport, QStringLiteral("tcp"));

        // Modes "get" and "1" send GETs.
        environment.apiVersion = QStringLiteral("1");
        // The chosen host is the HTTP one again since the step before, so this shows the effect of
        // the version on the method. The empty options leave the choice of method to the mode.
        environment.recomputeApiMode();
        send(client, QStringLiteral("/api/v3/ping"), {});
        QCOMPARE(service->requests().last().method, QByteArray("GET"));
    }

    void hostChangedWhileInFlight() {
        service->handle(QStringLiteral("/api/v3/nodes"), [](const RecordedRequest&) {
            // Another host was chosen while the request was under way.
            apiEnvironment().activeHosts = {QStringLiteral("https://other.example")};
            return FakeAnswer::json(Json{{"status", "ok"}});
        });
        ReplyMap reply = send(client, QStringLiteral("/api/v3/nodes"));
        // The service did answer with a 200, but data from a host that has been left must not
        // reach the caller, so the whole reply is given up.
        QVERIFY(!reply.hasData());
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QCOMPARE(reasonOf(reply), QStringLiteral("Exception: Host changed"));

        // The custom host of an administrator is never "changed".
        preferenceStoreInstance()->replaceAll(Json{{"host", service->baseUrl().toStdString()}});
        reply = send(client, QStringLiteral("/api/v3/nodes"));
        QCOMPARE(jsonString(reply.data(), "status"), QStringLiteral("ok"));

        // Over TCP as well.
        preferenceStoreInstance()->replaceAll(Json::object());
        auto& environment = apiEnvironment();
        environment.chosenHost = service->tcpHost();
        // The handler left the other host in this list, so it must be set back before sending, or
        // the change would not happen during the request.
        environment.activeHosts = {service->tcpHost()};
        environment.recomputeApiMode();
        reply = send(client, QStringLiteral("/api/v3/nodes"));
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QCOMPARE(reasonOf(reply), QStringLiteral("Exception: Host changed"));
    }

    void postBodyOrderAndSignature() {
        // The timestamp goes into the body and into the signature, so both can be predicted only
        // with a fixed clock.
        Clock::setNow(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
        service->answer(QStringLiteral("/api/v3/x"), FakeAnswer::json(Json{{"status", "ok"}}));
        RequestOptions options;
        options.params = Json{{"zeta", "1"}, {"alpha", "b c"}, {"app", "caller"}};
        send(client, QStringLiteral("/api/v3/x"), options);

        const RecordedRequest request = service->requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // Insertion order on the wire: the caller's keys (a common key overwritten in place),
        // the common parameters, the timestamp and the signature.
        QByteArray expectedBody =
            R"({"zeta":"1","alpha":"b c","app":"tesk","version":"1.0.0","lang":"en",)"
            R"("platform":"windows","device":"test-device-0001","channel":"tesk",)"
            "\"timestamp\":1700000000123,\"sign\":\"";
        // The same entries sorted by key, followed by the salt.
        const QByteArray signingText =
            R"({"alpha":"b c","app":"tesk","channel":"tesk","device":"test-device-0001",)"
            R"("lang":"en","platform":"windows","timestamp":1700000000123,"version":"1.0.0",)"
            R"("zeta":"1"})" +
            settings().text("requestSalt").toUtf8();
        // The signature covers the sorted entries, including the timestamp, plus the salt, but not
        // itself. It is computed from one order and sent in another, so a receiver has to sort
        // before checking it.
        expectedBody += md5(signingText) + "\"}";
        QCOMPARE(request.body, expectedBody);
        QCOMPARE(request.signature, RecordedRequest::Signature::Map);
        QVERIFY(request.signatureValid);

        // No parameters at all: neither body nor content type.
        RequestOptions bare;
        // Signing and the common parameters both add entries of their own, so both must be off for
        // the parameter map to stay empty.
        bare.sign = false;
        bare.addCommon = false;
        send(client, QStringLiteral("/api/v3/x"), bare);
        QVERIFY(service->requests().last().body.isEmpty());
        QVERIFY(service->requests().last().header("Content-Type").isEmpty());
    }

    void getQueryAndSignature() {
        Clock::setNow(QDateTime::fromMSecsSinceEpoch(1700000000456, Qt::UTC));
        apiEnvironment().apiVersion = QStringLiteral("get");
        // Setting the version alone changes nothing until the mode is derived from it again.
        apiEnvironment().recomputeApiMode();
        service->answer(QStringLiteral("/api/v3/list"), FakeAnswer::json(Json{{"status", "ok"}}));
        RequestOptions options;
        options.params = Json{{"b", "2"}, {"a", "1"}};
        send(client, QStringLiteral("/api/v3/list"), options);

        const RecordedRequest request = service->requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        // Unlike the POST form, the text is signed in the order sent, with path and query but no
        // host: the caller's b and a stay unsorted, the common parameters follow, and the
        // timestamp comes last.
        const QByteArray signedText = "/api/v3/list?b=2&a=1&app=tesk&version=1.0.0&lang=en"
                                      "&platform=windows&device=test-device-0001&channel=tesk"
                                      "&timestamp=1700000000456";
        // The substitution applies only to the text being hashed; the address goes out unchanged,
        // with the signature appended as the last parameter.
        QCOMPARE(request.target, signedText + "&sign=" + md5(substituted(signedText)));
        QCOMPARE(request.signature, RecordedRequest::Signature::Query);
        QVERIFY(request.signatureValid);
        QVERIFY(request.body.isEmpty());
    }

    // Expected values are the raw bytes in the request line. A character is escaped if it would
    // end or split the query, while "=" and "?" are sent as they are.
    void getEscaping_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("ampersand") << QStringLiteral("a&b") << QByteArray("a%26b");
        QTest::newRow("hash") << QStringLiteral("c#d") << QByteArray("c%23d");
        QTest::newRow("plus") << QStringLiteral("e+f") << QByteArray("e%2Bf");
        QTest::newRow("equals stays") << QStringLiteral("g=h") << QByteArray("g=h");
        QTest::newRow("blank") << QStringLiteral("i j") << QByteArray("i%20j");
        // The percent sign itself is escaped, so "k%26" travels as "k%2526" and decodes once to
        // the caller's text. Left alone, it would arrive as "k&".
        QTest::newRow("percent") << QStringLiteral("k%26") << QByteArray("k%2526");
        QTest::newRow("bar and brackets") << QStringLiteral("[|]") << QByteArray("%5B%7C%5D");
        QTest::newRow("question mark stays") << QStringLiteral("q?r") << QByteArray("q?r");
        // Characters outside ASCII are escaped byte by byte in UTF-8, so this single one takes
        // three escapes.
        QTest::newRow("chinese") << QStringLiteral("中") << QByteArray("%E4%B8%AD");
        QTest::newRow("ordinary") << QStringLiteral("Abc-1.2_~") << QByteArray("Abc-1.2_~");
    }

    void getEscaping() {
        QFETCH(QString, value);
        QFETCH(QByteArray, sent);
        apiEnvironment().apiVersion = QStringLiteral("1");
        apiEnvironment().recomputeApiMode();
        service->answer(QStringLiteral("/light/dispatch/v2"), FakeAnswer::json(Json::object()));
        RequestOptions options;
        options.params = Json{{"v", value.toStdString()}, {"k&", "x"}};
        // The path brings a query of its own, so the parameters have to be joined to it and not
        // start a second one; "cmd" stays in front.
        send(client, QStringLiteral("/light/dispatch/v2?cmd=login"), options);

        const RecordedRequest request = service->requests().last();
        const auto pairs = request.queryPairs();
        QCOMPARE(pairs.value(0), qMakePair(QByteArray("cmd"), QByteArray("login")));
        QCOMPARE(pairs.value(1), qMakePair(QByteArray("v"), sent));
        // Keys are escaped like values; a bare "&" in the key would split it into two parameters.
        QCOMPARE(pairs.value(2), qMakePair(QByteArray("k%26"), QByteArray("x")));
        // The service reads back what the caller meant, and the signature covers it as sent.
        QCOMPARE(QString::fromStdString(request.params()["v"].get<std::string>()), value);
        // The signature is computed over the escaped text. Signing before escaping would fail here
        // for values such as "a&b".
        QVERIFY(request.signatureValid);
    }

    void commonAndClipboardParameters() {
        // The configuration lists the clipboard keys to send, separated by bars. "x" is in the
        // clipboard but not listed, and "absent" is listed but has no value, so neither is sent.
        appGlobals().remoteConfig = Json{{"req_append_clipboard_data", "u|channel|absent"}};
        apiEnvironment().clipboardAttribution = Json{{"channel", "store"}, {"u", "42"}, {"x", "9"}};
        service->answer(QStringLiteral("/api/v3/x"), FakeAnswer::json(Json::object()));

        RequestOptions options;
        options.lang = QStringLiteral("zh_hans");
        send(client, QStringLiteral("api/v3/x"), options);
        RecordedRequest request = service->requests().last();
        // The path was given without its leading slash, which is added before sending.
        QCOMPARE(request.path, QByteArray("/api/v3/x"));
        // The clipboard's "channel" replaces the common one in its place; "u" follows.
        QVERIFY(QByteArray::fromStdString(request.json.dump())
                    .startsWith(R"({"app":"tesk","version":"1.0.0","lang":"zh_hans",)"
                                R"("platform":"windows","device":"test-device-0001",)"
                                R"("channel":"store","u":"42","timestamp":)"));
        QVERIFY(request.signatureValid);

        // The clipboard parameters ride on every GET, also without the common ones.
        apiEnvironment().apiVersion = QStringLiteral("get");
        apiEnvironment().recomputeApiMode();
        RequestOptions bare;
        bare.addCommon = false;
        bare.sign = false;
        send(client, QStringLiteral("/api/v3/x"), bare);
        request = service->requests().last();
        // The order follows the configured list, "u" before "channel", not the clipboard map,
        // which holds them the other way round. With signing off there is no timestamp either.
        QCOMPARE(request.target, QByteArray("/api/v3/x?u=42&channel=store"));
    }

    void eachRequestHasItsOwnConnection() {
        service->answer(QStringLiteral("/api/v3/x"), FakeAnswer::json(Json::object()));
        send(client, QStringLiteral("/api/v3/x"));
        send(client, QStringLiteral("/api/v3/x"));
        const auto requests = service->requests();
        QCOMPARE(requests.size(), 2);
        // The client asks for the connection to be closed after each exchange, so no request can
        // depend on a connection left over from an earlier one.
        QVERIFY(requests[0].connection != requests[1].connection);
        QCOMPARE(requests[0].header("Connection").toLower(), QByteArray("close"));
    }

    void transportFailures() {
        // Nothing listens.
        auto& environment = apiEnvironment();
        // A port with no listener makes the connection fail at once, without waiting for a
        // time-out.
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        environment.chosenHost = dead;
        environment.activeHosts = {dead};
        ReplyMap reply = send(client, QStringLiteral("/api/v3/x"));
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_7400"));
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("HttpClientError"));
        QVERIFY(isHttpClientError(reply.raw));
        QCOMPARE(jsonString(reply.error(), "message"), translate(QStringLiteral("error_7400")));

        // The connection closes without an answer.
        environment.chosenHost = service->baseUrl();
        environment.activeHosts = {service->baseUrl()};
        FakeAnswer drop;
        // Here the connection is made and then lost before any answer; the caller gets the same
        // code as for a refused one.
        drop.dropConnection = true;
        service->answer(QStringLiteral("/api/v3/drop"), drop);
        reply = send(client, QStringLiteral("/api/v3/drop"));
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_7400"));

        // The caller's time-out.
        FakeAnswer slow = FakeAnswer::json(Json::object());
        // The answer comes ten times later than the limit of 300 ms set below, so the time-out is
        // sure to strike first.
        slow.delayMs = 3000;
        service->answer(QStringLiteral("/api/v3/slow"), slow);
        RequestOptions options;
        options.timeout = 300ms;
        reply = send(client, QStringLiteral("/api/v3/slow"), options);
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9408"));
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("RequestTimeoutError"));
    }

    void reasonsCarryNoAddress() {
        auto& environment = apiEnvironment();
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        environment.chosenHost = dead;
        environment.activeHosts = {dead};
        // In this mode the parameters travel in the address, which is the case where the text of a
        // connection failure could repeat them.
        environment.apiVersion = QStringLiteral("1");
        environment.recomputeApiMode();
        RequestOptions options;
        options.params = Json{{"password", "hunter2"}};
        const ReplyMap reply =
            send(client, QStringLiteral("/light/dispatch/v2?cmd=login"), options);
        QVERIFY(!reasonOf(reply).contains(QLatin1String("hunter2")));

        const QString address =
            QStringLiteral("https://api.example.net:8443/light/dispatch/v2?cmd=login&password=x");
        // The part naming the address is cut out together with the ", uri=" before it, so no
        // dangling label is left.
        QCOMPARE(
            scrubbedReason(QStringLiteral("ClientException: refused, uri=") + address, address),
            QStringLiteral("ClientException: refused"));
        // Where only the host name occurs, it is replaced by a placeholder and the rest of the
        // sentence stays readable.
        QCOMPARE(scrubbedReason(QStringLiteral("Host api.example.net not found"), address),
                 QStringLiteral("Host HOST not found"));
        // Host, port and the other parameters are dropped, but "cmd" is kept for this path, since
        // it tells which action was asked for. The other path below loses its whole query, "cmd"
        // included.
        QCOMPARE(reportedPath(address), QStringLiteral("/light/dispatch/v2?cmd=login"));
        QCOMPARE(reportedPath(QStringLiteral("https://h.example/light/link?cmd=x")),
                 QStringLiteral("/light/link"));
    }

    void requestsThatCannotBeBuilt() {
        // No host chosen yet: nowhere to send.
        apiEnvironment().chosenHost.clear();
        ReplyMap reply = send(client, QStringLiteral("/api/v3/x"));
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        // A request that cannot be put together is reported through the error map like a failed
        // one, so callers need no second way of handling it.
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("RequestBuildError"));

        // Parameters that are no map.
        resetRequestLayer(service->baseUrl());
        RequestOptions options;
        options.params = Json::array({1, 2});
        reply = send(client, QStringLiteral("/api/v3/x"), options);
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        // Covers both attempts: each ended before anything was sent, and the service has recorded
        // no request since init created it.
        QVERIFY(service->requests().isEmpty());
    }

    void tlsUsesTheTrustStore() {
        // A certificate from a CA the trust store lacks is refused.
        FakeService stranger({.tls = true, .tcp = false});
        QVERIFY(stranger.start());
        resetRequestLayer(stranger.baseUrl());
        stranger.answer(QStringLiteral("/api/v3/x"), FakeAnswer::json(Json{{"status", "ok"}}));
        ReplyMap reply = send(client, QStringLiteral("/api/v3/x"));
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9502"));
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("TlsError"));
        // The handshake fails before any HTTP is written, so neither the path nor the parameters
        // have left the client.
        QVERIFY(stranger.requests().isEmpty());

        // One whose CA this process trusts is taken.
        FakeService secure({.tls = true, .tcp = false});
        QVERIFY(secure.start());
        // Qt hands out a copy of the default configuration, so the added CA takes effect only once
        // the copy is set as the default. This must happen before the request opens its
        // connection.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(QSslCertificate(secure.caCertificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
        resetRequestLayer(secure.baseUrl());
        secure.answer(QStringLiteral("/api/v3/x"), FakeAnswer::json(Json{{"status", "ok"}}));
        reply = send(client, QStringLiteral("/api/v3/x"));
        // Prints the whole reply map on failure, since the error in it tells why the certificate
        // was refused.
        QVERIFY2(reply.hasData(), reply.map.dump().c_str());
        QCOMPARE(jsonString(reply.data(), "status"), QStringLiteral("ok"));
        QCOMPARE(secure.requests().last().transport, QStringLiteral("https"));
        QVERIFY(secure.requests().last().signatureValid);
    }

    void legacyRootCertificate() {
        const auto certificates = QSslCertificate::fromData(legacyRootCertificatePem());
        QCOMPARE(certificates.size(), 1);
        QCOMPARE(certificates[0].subjectInfo(QSslCertificate::CommonName).value(0),
                 QStringLiteral("ISRG Root X2"));
        // Two things change: a flag on this client and the list of CAs in the process-wide default
        // configuration, which other clients share.
        trustLegacyRootCertificate(*client);
        QVERIFY(client->legacyCertificateTrusted);
        QVERIFY(
            QSslConfiguration::defaultConfiguration().caCertificates().contains(certificates[0]));
        // A second time is no failure and adds no copy.
        const auto count = QSslConfiguration::defaultConfiguration().caCertificates().size();
        trustLegacyRootCertificate(*client);
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), count);
    }

    void absoluteFetch() {
        // The accessor returns a reference to a limit shared by the process, so the shorter value
        // stays in force until it is set back at the end of the test.
        absoluteFetchLimit() = 5000ms;
        service->answer(QStringLiteral("/probe"), FakeAnswer::json(Json{{"ip", "1.2.3.4"}}));
        auto result = awaitTask(fetchAbsoluteUrl(client, service->baseUrl() + "/probe", false));
        QVERIFY(result);
        QCOMPARE(jsonString(*result->data, "ip"), QStringLiteral("1.2.3.4"));
        const RecordedRequest request = service->requests().last();
        // No common parameters, no signature.
        QCOMPARE(request.target, QByteArray("/probe"));

        // Any HTTP status is an answer: the reply itself comes back.
        service->answer(QStringLiteral("/gone"), FakeAnswer::empty(404));
        result = awaitTask(fetchAbsoluteUrl(client, service->baseUrl() + "/gone", false));
        QVERIFY(result);
        // No data is filled in for a failed status, so a caller has to test it before use and turn
        // to the response for the status code.
        QVERIFY(!result->data);
        QCOMPARE(result->response->statusCode, 404);
        // Exactly one request: a 404 is handed back as it is and not tried again.
        QCOMPARE(service->requestsTo(QStringLiteral("/gone")).size(), 1);

        // A transport failure throws.
        bool threw = false;
        try {
            awaitTask(fetchAbsoluteUrl(
                client, QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()), false));
        } catch (const ApiException& e) {
            threw = true;
            // The message is the general translated text and does not name the address or the port
            // that failed.
            QCOMPARE(e.message(), translate(QStringLiteral("error_503")));
        }
        QVERIFY(threw);
        absoluteFetchLimit() = 60s;
    }

    void exceptionTexts() {
        QCOMPARE(ServerReasonException(QStringLiteral("invalid token")).text(),
                 QStringLiteral("Exception: invalid token"));
        // Without a reason the colon is left out too, so the text does not end in an empty tail.
        QCOMPARE(ServerReasonException().text(), QStringLiteral("Exception"));
        QCOMPARE(QString::fromUtf8(ServerReasonException(QStringLiteral("x")).what()),
                 QStringLiteral("Exception: x"));

        const ApiException withReason(Json{{"reason", "Not Found"}, {"message", "Try later"}});
        // text() joins reason and message for logs and the like, whereas message() gives the
        // message alone.
        QCOMPARE(withReason.text(), QStringLiteral("ApiException: Not Found -> Try later"));
        QCOMPARE(withReason.message(), QStringLiteral("Try later"));
        const ApiException bare(Json{{"message", "Try later"}});
        QCOMPARE(bare.text(), QStringLiteral("ApiException: Try later"));
        // With no error map at all, message() falls back to a general translated text, so there is
        // something to show, while reason() stays unset.
        const ApiException empty(nullptr);
        QCOMPARE(empty.message(), translate(QStringLiteral("error_503")));
        QVERIFY(!empty.reason());
    }
};

TESK_TEST(RequestCoreTest)
#include "tst_request_core.moc"
