/*
 * Checks the masked JSON frames that the client exchanges with a service over TCP, first the byte
 * functions alone and then whole requests. The early tests call the mask, unmask and decode
 * functions directly on small or random buffers. The later ones let send() talk to a FakeService,
 * then inspect either the request it recorded or the ReplyMap that came back. Before each test
 * init() starts a fresh service and points the request layer at its TCP host, so the host must be
 * known before the first send().
 */
#include "api_fixture.h"

#include "support/api_send.h"
#include "support/fake_hosts.h"
#include "support/test_main.h"

#include "api/api_errors.h"
#include "api/sending.h"
#include "api/tcp_frame.h"

#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

class TcpFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> service;
    // Replaced in init() and left alone by cleanup(), so a client stays alive after its service is
    // gone, until the next test replaces it.
    std::shared_ptr<ApiClient> client;

private slots:
    void init() {
        service = std::make_unique<FakeService>();
        QVERIFY(service->start());
        // tcpHost() is read after start() has succeeded, and the client is built once the request
        // layer names that host.
        resetRequestLayer(service->tcpHost());
        client = std::make_shared<ApiClient>();
    }

    void cleanup() {
        service.reset();
        resetRequestLayer();
    }

    // The key is the low byte of the frame length: 255 gives 255, 256 wraps to 0, 257 gives 1, and
    // 300 - 256 leaves 44. A length of 256 therefore leaves the bytes as they are.
    void requestMask_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("key");
        QTest::newRow("255") << 255 << 255;
        QTest::newRow("256") << 256 << 0;
        QTest::newRow("257") << 257 << 1;
        QTest::newRow("300") << 300 << 44;
    }

    void requestMask() {
        QFETCH(int, length);
        QFETCH(int, key);
        QByteArray plain(length, '\0');
        for (int i = 0; i < length; ++i)
            plain[i] = char(QRandomGenerator::global()->bounded(256));
        const QByteArray masked = maskRequestBytes(plain);
        QCOMPARE(masked.size(), length);
        // XOR promotes both chars to int, so a byte above 127 may turn negative; narrowing both
        // sides to unsigned char compares the eight bits alone.
        for (int i = 0; i < length; ++i)
            QCOMPARE(static_cast<unsigned char>(masked[i]),
                     static_cast<unsigned char>(plain[i] ^ char(key)));
    }

    void replyUnmask() {
        // Under two bytes nothing changes.
        QCOMPARE(unmaskReplyBytes(QByteArray("{")), QByteArray("{"));
        // An empty array must come back empty, since there is no first byte to start the chain
        // from.
        QCOMPARE(unmaskReplyBytes(QByteArray()), QByteArray());
        // Each byte uses the previous decoded byte; worked by hand for "ab" + "c" (length 3).
        const QByteArray plain = "abc";
        // The first byte travels unmasked, so it is kept from the plain text and gives the decoder
        // its starting value.
        QByteArray wire = plain;
        // With length 3 as the key, 'b' ^ 'a' is 3, so this wire byte is 3 ^ 3 = 0. The next is 3
        // ^ ('c' ^ 'b') = 3 ^ 1 = 2. Decoding must go from front to back, because each step needs
        // the plain byte before it.
        wire[1] = char(3 ^ 'b' ^ 'a');
        wire[2] = char(3 ^ 'c' ^ 'b');
        QCOMPARE(unmaskReplyBytes(wire), plain);
        // The service side's mask undoes it at any length.
        for (int length : {2, 255, 256, 257, 1000}) {
            // Random bytes cover values that JSON text would not contain; the lengths lie around
            // the point where one byte can no longer hold them.
            QByteArray bytes(length, '\0');
            for (int i = 0; i < length; ++i)
                bytes[i] = char(QRandomGenerator::global()->bounded(256));
            QCOMPARE(unmaskReplyBytes(maskFrameReply(bytes)), bytes);
        }
    }

    // An empty expected value means that decoding must fail. A reply with status "fail" still
    // decodes: it keeps its data and gains an error whose message is the reason.
    void replyDecoding_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("answer") << QByteArray(R"({"status":"ok","n":1})")
                                << QByteArray(R"({"data":{"status":"ok","n":1}})");
        QTest::newRow("fail") << QByteArray(R"({"status":"fail","reason":"invalid token"})")
                              << QByteArray(R"({"data":{"status":"fail","reason":"invalid token"},)"
                                            R"("error":{"message":"invalid token"}})");
        QTest::newRow("one byte") << QByteArray("7") << QByteArray();
        QTest::newRow("no object") << QByteArray("[1]") << QByteArray();
        // The byte c3 opens a two-byte UTF-8 sequence, but 28 is "(" and cannot continue one, so
        // the text is invalid although its JSON punctuation is complete.
        QTest::newRow("no utf-8") << QByteArray("{\"a\":\"\xc3\x28\"}") << QByteArray();
    }

    void replyDecoding() {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, expected);
        const TcpReply reply = decodeTcpReply(maskFrameReply(plain));
        if (expected.isEmpty()) {
            // A failed decode leaves data unset and must bring an error with a message that is not
            // empty; a reply with neither would tell the caller nothing.
            QVERIFY(!reply.data);
            QVERIFY(reply.error);
            QVERIFY(!jsonString(*reply.error, "message").isEmpty());
        } else {
            // The comparison is on the dumped text, so the order of keys counts too: "status" has
            // to stay ahead of "n".
            QCOMPARE(QByteArray::fromStdString(reply.toMap().dump()), expected);
        }
    }

    void frameOnTheWire() {
        // The fixed time ends in 789 milliseconds, so a timestamp cut to whole seconds would not
        // pass.
        Clock::setNow(QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC));
        service->answer(QStringLiteral("/api/v3/node/get"),
                        FakeAnswer::json(Json{{"status", "ok"}}));
        RequestOptions options;
        options.params = Json{{"token", "t"}, {"node_type", "dnode"}};
        send(client, QStringLiteral("/api/v3/node/get?not=sent"), options);

        const RecordedRequest request = service->requests().last();
        QCOMPARE(request.transport, QStringLiteral("tcp"));
        // Only the path and the host name travel; the query stays behind.
        QCOMPARE(request.target, QByteArray("/api/v3/node/get"));
        QCOMPARE(request.domain, QStringLiteral("127.0.0.1"));
        // The prefix is exactly 56 characters long, up to the brace that opens "data". Comparing
        // text instead of parsed values pins the order path, domain, data.
        QCOMPARE(QByteArray::fromStdString(request.json.dump()).left(56),
                 QByteArray(R"({"path":"/api/v3/node/get","domain":"127.0.0.1","data":{)"));
        QCOMPARE(request.json["timestamp"].get<qint64>(), 1700000000789);
        const Json& data = request.json["data"];
        // The caller's own parameters lead the data object; the timestamp found in it below is an
        // addition, as the options do not contain one.
        QCOMPARE(QString::fromStdString(data.begin().key()), QStringLiteral("token"));
        QCOMPARE(data["timestamp"].get<qint64>(), 1700000000789);
        QCOMPARE(request.signature, RecordedRequest::Signature::Map);
        QVERIFY(request.signatureValid);
        // Every byte masked with the frame's length.
        const char key = char(request.rawFrame.size() & 255);
        for (int i = 0; i < request.rawFrame.size(); ++i)
            QCOMPARE(request.rawFrame[i] ^ key, int(request.body[i]));
    }

    // Pads a real request to exactly 256 and then 257 bytes, to see the key wrap from 0 to 1 in
    // what is sent.
    void frameMaskAtTheLengthBoundary() {
        Clock::setNow(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
        service->answer(QStringLiteral("/p"), FakeAnswer::json(Json{{"status", "ok"}}));
        RequestOptions options;
        // Signature and common parameters are switched off and the clock is fixed, so that the pad
        // is the only thing that changes the frame's size between sends.
        options.sign = false;
        options.addCommon = false;
        options.params = Json{{"pad", ""}};
        send(client, QStringLiteral("/p"), options);
        // Size of the frame with an empty pad. Each 'x' adds one byte, so length - base of them
        // reach the target; base must not exceed 256, or the count would go negative.
        const int base = service->requests().last().rawFrame.size();

        for (int length : {256, 257}) {
            options.params = Json{{"pad", std::string(length - base, 'x')}};
            send(client, QStringLiteral("/p"), options);
            const RecordedRequest request = service->requests().last();
            QCOMPARE(request.rawFrame.size(), length);
            // At 256 the key is 0 and the raw frame equals its body. At 257 the key is 1, so the
            // opening '{' (0x7b) goes out as 0x7a.
            if (length == 256)
                QCOMPARE(request.rawFrame, request.body);
            else
                QCOMPARE(request.rawFrame[0], char('{' ^ 1));
            QCOMPARE(request.params()["pad"].get<std::string>().size(), size_t(length - base));
        }
    }

    void replySpreadOverManyReads() {
        // The values run from 0 to 16 characters, which gives a reply of about 3,900 bytes, or
        // some 40 chunks of 97. The reply mask depends on the total length, so the client has to
        // gather all the chunks before it can decode any of them.
        Json big = Json::object();
        for (int i = 0; i < 200; ++i)
            big["key" + std::to_string(i)] = std::string(i % 17, 'v');
        FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}, {"big", big}});
        answer.chunkSize = 97;
        answer.chunkDelayMs = 2;
        service->answer(QStringLiteral("/api/v3/big"), answer);
        const ReplyMap reply = send(client, QStringLiteral("/api/v3/big"));
        QCOMPARE(jsonString(reply.data(), "status"), QStringLiteral("ok"));
        QVERIFY(reply.data()["big"] == big);
    }

    void anApplicationProxyIsNotUsed() {
        // A proxy set for the whole process (or found in the system settings) would see the
        // frames; this one accepts and never answers, so a frame sent through it times out.
        SilentHost proxy;
        QVERIFY(proxy.start());
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxy.port()));
        service->answer(QStringLiteral("/api/v3/direct"), FakeAnswer::json(Json{{"status", "ok"}}));
        const ReplyMap reply = send(client, QStringLiteral("/api/v3/direct"));
        // The proxy belongs to the whole process and a failed check returns at once, so it is
        // cleared before the checks; otherwise later tests would inherit it.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QCOMPARE(jsonString(reply.data(), "status"), QStringLiteral("ok"));
        QCOMPARE(proxy.connectionCount(), 0);
    }

    void serverReasonReachesTheWrapper() {
        service->answer(QStringLiteral("/api/v3/user"),
                        FakeAnswer::json(Json{{"status", "fail"}, {"reason", "invalid token"}}));
        const ReplyMap reply = send(client, QStringLiteral("/api/v3/user"));
        // A refusal carries both parts: the service's answer as data and an error made from its
        // reason, which ApiException then reports as its message.
        QVERIFY(reply.hasData());
        QVERIFY(reply.hasError());
        const ApiException error(reply);
        QCOMPARE(error.message(), QStringLiteral("invalid token"));

        // An answer with its own "data" means the same as over HTTP.
        service->answer(QStringLiteral("/api/v3/inner"),
                        FakeAnswer::json(Json{{"status", "ok"}, {"data", {{"x", 1}}}}));
        const ReplyMap inner = send(client, QStringLiteral("/api/v3/inner"));
        // The inner object is reached directly, so data() is {"x":1} here and not the whole answer
        // with "data" nested inside it.
        QCOMPARE(inner.data()["x"].get<int>(), 1);
    }

    void deadSocketsAreFailures() {
        // Closed without a byte.
        FakeAnswer silent;
        silent.dropConnection = true;
        service->answer(QStringLiteral("/api/v3/silent"), silent);
        ReplyMap reply = send(client, QStringLiteral("/api/v3/silent"));
        QVERIFY(!reply.hasData());
        // A connection closed early gets the same code and reason as a real time-out, so callers
        // cannot tell the two apart by these.
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QCOMPARE(reasonOf(reply), QStringLiteral("Operation timed out"));

        // Bytes that do not decode.
        service->answer(QStringLiteral("/api/v3/garbage"), FakeAnswer::text("not json at all"));
        reply = send(client, QStringLiteral("/api/v3/garbage"));
        QVERIFY(!reply.hasData());
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QVERIFY(reasonOf(reply).startsWith(QLatin1String("FormatException")));

        // No answer within the caller's time-out.
        FakeAnswer slow = FakeAnswer::json(Json{{"status", "ok"}});
        // The answer is due after 5000 ms and the caller waits 300 ms, a gap wide enough that a
        // slow machine does not let the answer win.
        slow.delayMs = 5000;
        service->answer(QStringLiteral("/api/v3/slow"), slow);
        RequestOptions options;
        options.timeout = 300ms;
        reply = send(client, QStringLiteral("/api/v3/slow"), options);
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QCOMPARE(reasonOf(reply), QStringLiteral("Operation timed out"));

        // Nobody listens.
        const QString dead = QStringLiteral("vel://127.0.0.1:%1").arg(closedPort());
        // The chosen host and the active list are both replaced, so neither still names the
        // running service.
        apiEnvironment().chosenHost = dead;
        apiEnvironment().activeHosts = {dead};
        reply = send(client, QStringLiteral("/api/v3/x"));
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        // Both this case and the next are told apart by the "raw" field: a refused connection is a
        // SocketError, an address that gives no port a RequestBuildError.
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("SocketError"));

        // An address without a port cannot be built.
        apiEnvironment().chosenHost = QStringLiteral("vel://127.0.0.1");
        apiEnvironment().activeHosts = {apiEnvironment().chosenHost};
        reply = send(client, QStringLiteral("/api/v3/x"));
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("RequestBuildError"));
    }
};

TESK_TEST(TcpFrameTest)
#include "tst_tcp_frame.moc"
