// The local proxy, driven through the C functions and used by curl as a real client: through
// the TLS test node to loopback origins, and refusing whenever the node cannot be trusted.

#include "core_fixture.h"
#include "support/origin_server.h"
#include "support/test_main.h"
#include "support/test_node.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace tesk::test;
using namespace tesk::test::native;

namespace {

QString expectedAuthorization() {
    return "Basic " + QString::fromLatin1((nodeUid() + ':' + nodeToken()).toBase64());
}

// How the options go wrong for one refusal case.
enum class Breakage {
    NoNode,
    NoNodeCa,
    OtherCa,
    WrongName,
    UncheckableName,
    WrongToken,
    WrongUid,
    WrongDevice,
    ClosedPort,
    NotTls,
};

} // namespace

Q_DECLARE_METATYPE(Breakage)
Q_DECLARE_METATYPE(NodeStandIn::Mode)

class CoreProxyTest : public QObject {
    Q_OBJECT

    const CoreLibrary* lib = nullptr;
    std::unique_ptr<TestNode> node;
    std::unique_ptr<OriginServer> origin;
    std::unique_ptr<OriginServer> secureOrigin;
    QTemporaryDir scratch;

    quint16 port() const { return lib->proxyPort; }

    // Opens a CONNECT tunnel through the proxy and leaves it open.
    bool openTunnel(QTcpSocket& socket) {
        return openTunnelThrough(socket, port(), origin->port());
    }

    CurlResult getHello() {
        return curlThrough(port(), {QString::fromStdString(origin->url("/hello"))});
    }

private slots:
    void initTestCase() {
        QString error;
        lib = core(&error);
        QVERIFY2(lib, qPrintable(error));
        TestNode::Options options;
        options.uid = nodeUid().toStdString();
        options.token = nodeToken().toStdString();
        options.device = nodeDevice().toStdString();
        node = std::make_unique<TestNode>(options);
        origin = std::make_unique<OriginServer>();
        secureOrigin =
            std::make_unique<OriginServer>(OriginServer::Options{OriginServer::Scheme::Https, 1});
        QVERIFY(scratch.isValid());
    }

    void init() {
        useNode(*lib, *node);
        lib->option("App", "tesk");
        lib->option("Version", "1.0.0");
        lib->option("IPv6", "off");
        node->clearRecords();
        origin->clearRecords();
        lib->proxyOn();
    }

    void cleanup() {
        lib->proxyOff();
        qunsetenv("TESK_CORE_NODE_CONNECT_MS");
        qunsetenv("TESK_CORE_NODE_REPLY_MS");
    }

    void cleanupTestCase() { lib->proxyOff(); }

    void absoluteFormGoesToTheOriginThroughTheNode_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("requestLine");

        QTest::newRow("GET") << "/hello" << QStringList() << 200 << QByteArray(OriginServer::kHello)
                             << QByteArray("GET /hello HTTP/1.1");
        // The origin's own failure passes through: the proxy never answers for it.
        QTest::newRow("origin's 404 with a query")
            << "/missing?x=1&y=2" << QStringList() << 404 << QByteArray()
            << QByteArray("GET /missing?x=1&y=2 HTTP/1.1");
        QTest::newRow("POST with a body")
            << "/echo" << QStringList{"--data-binary", "ping=pong"} << 200
            << QByteArray("ping=pong") << QByteArray("POST /echo HTTP/1.1");
    }

    void absoluteFormGoesToTheOriginThroughTheNode() {
        QFETCH(QString, path);
        QFETCH(QStringList, extra);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, requestLine);

        const CurlResult result =
            curlThrough(port(), extra << QString::fromStdString(origin->url(path.toStdString())));
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.httpCode, status);
        QCOMPARE(result.body, body);

        const std::vector<std::string> heads = origin->requestHeads();
        QCOMPARE(heads.size(), std::size_t(1));
        const QByteArray head = QByteArray::fromStdString(heads.front());
        QVERIFY2(head.startsWith(requestLine + "\r\n"), head.constData());
        QVERIFY2(
            head.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(origin->port()) + "\r\n"),
            head.constData());
        QVERIFY2(!head.toLower().contains("proxy-"), head.constData());

        const std::vector<NodeConnectRecord> connects = node->connects();
        QCOMPARE(connects.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(connects.front().target),
                 QStringLiteral("127.0.0.1:%1").arg(origin->port()));
        QCOMPARE(QString::fromStdString(connects.front().proxyAuthorization),
                 expectedAuthorization());
        QCOMPARE(QByteArray::fromStdString(connects.front().device), nodeDevice());
        QVERIFY(QByteArray::fromStdString(connects.front().userAgent).startsWith("tesk/1.0.0 "));
    }

    // The proxy's own headers and those the client marked hop-by-hop stop at the proxy;
    // everything else reaches the origin, with Host taken from the URL.
    void forwardsOnlyEndToEndHeaders() {
        const QByteArray authority = "127.0.0.1:" + QByteArray::number(origin->port());
        const auto answer = rawExchange(port(), "GET http://" + authority +
                                                    "/hello HTTP/1.1\r\n"
                                                    "Host: elsewhere.example\r\n"
                                                    "Proxy-Connection: keep-alive\r\n"
                                                    "Proxy-Authorization: Basic c2VjcmV0\r\n"
                                                    "Connection: X-Drop, keep-alive\r\n"
                                                    "X-Drop: 1\r\n"
                                                    "Keep-Alive: timeout=5\r\n"
                                                    "X-Keep: yes\r\n"
                                                    "\r\n");
        QVERIFY(answer);
        QVERIFY2(answer->startsWith("HTTP/1.1 200 "), answer->constData());
        QVERIFY(answer->endsWith(OriginServer::kHello));

        const std::vector<std::string> heads = origin->requestHeads();
        QCOMPARE(heads.size(), std::size_t(1));
        const QByteArray head = QByteArray::fromStdString(heads.front());
        QVERIFY2(head.startsWith("GET /hello HTTP/1.1\r\n"), head.constData());
        for (const QByteArray& kept :
             {"\r\nHost: " + authority + "\r\n", QByteArray("\r\nX-Keep: yes\r\n"),
              QByteArray("\r\nConnection: close\r\n")})
            QVERIFY2(head.contains(kept), head.constData());
        for (const char* dropped : {"elsewhere", "Proxy-", "X-Drop", "Keep-Alive", "c2VjcmV0"})
            QVERIFY2(!head.contains(dropped), head.constData());
    }

    void connectCarriesTlsToTheOrigin() {
        const CurlResult result =
            curlThrough(port(), {"--cacert", QString::fromStdString(secureOrigin->caFile()),
                                 QString::fromStdString(secureOrigin->url("/hello"))});
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.connectCode, 200);
        QCOMPARE(result.httpCode, 200);
        QCOMPARE(result.body, QByteArray(OriginServer::kHello));
        const std::vector<NodeConnectRecord> connects = node->connects();
        QCOMPARE(connects.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(connects.front().target),
                 QStringLiteral("localhost:%1").arg(secureOrigin->port()));
        QCOMPARE(QString::fromStdString(connects.front().proxyAuthorization),
                 expectedAuthorization());
    }

    void nodeAddressForms_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("address and host name")
            << QByteArray("127.0.0.1") << QByteArray("localhost");
        QTest::newRow("host name for both") << QByteArray("localhost") << QByteArray("localhost");
        // Without a name the certificate must carry the address.
        QTest::newRow("address only") << QByteArray("127.0.0.1") << QByteArray();
    }

    void nodeAddressForms() {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, name);
        lib->option("HiveIP", address);
        lib->option("Hive", name);
        lib->proxyOff();
        lib->proxyOn();
        const CurlResult result = getHello();
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.httpCode, 200);
        QCOMPARE(node->connects().size(), std::size_t(1));
    }

    void largeTransfersArriveIntact_data() {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("size");
        QTest::newRow("download, absolute form") << false << false << 24 * 1024 * 1024 + 4093;
        QTest::newRow("download, CONNECT and TLS") << true << false << 24 * 1024 * 1024 + 77;
        QTest::newRow("upload, absolute form") << false << true << 8 * 1024 * 1024 + 5;
        QTest::newRow("upload, CONNECT and TLS") << true << true << 8 * 1024 * 1024 + 1031;
    }

    void largeTransfersArriveIntact() {
        QFETCH(bool, secure);
        QFETCH(bool, upload);
        QFETCH(int, size);
        const QString wrong =
            transferThrough(port(), secure ? *secureOrigin : *origin, upload, size, scratch.path());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void manyClientsAtOnce() {
        constexpr int kClients = 24;
        const auto clients = curlsAtOnce(port(), kClients, *origin, *secureOrigin, "/hello");
        for (auto& process : clients) {
            QVERIFY(process->waitForFinished(180000));
            QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
            QCOMPARE(process->readAllStandardOutput(), QByteArray(OriginServer::kHello));
        }
        QCOMPARE(node->connects().size(), std::size_t(kClients));
    }

    void refusesWhenTheNodeCannotBeUsed_data() {
        QTest::addColumn<Breakage>("breakage");
        // Whether the node must have seen the CONNECT. A node whose certificate fails the
        // check must not even see the credentials.
        QTest::addColumn<bool>("nodeSeesRequest");
        // What the proxy says, and the Proxy-Status it names.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("proxyStatus");
        const QByteArray unreachable = "The proxy could not reach the node.";
        const QByteArray refused = "The node refused the connection.";
        QTest::newRow("no node") << Breakage::NoNode << false
                                 << QByteArray("The proxy has no node to connect through.")
                                 << QByteArray("error=proxy_configuration_error");
        QTest::newRow("node CA not given") << Breakage::NoNodeCa << false << unreachable
                                           << QByteArray("error=tls_certificate_error");
        QTest::newRow("certificate from another CA") << Breakage::OtherCa << false << unreachable
                                                     << QByteArray("error=tls_certificate_error");
        QTest::newRow("certificate for another name") << Breakage::WrongName << false << unreachable
                                                      << QByteArray("error=tls_certificate_error");
        // OpenSSL takes no scoped address as a name to check: nothing may then be checked.
        QTest::newRow("scoped address as the node's name")
            << Breakage::UncheckableName << false << unreachable
            << QByteArray("error=tls_certificate_error");
        QTest::newRow("wrong token")
            << Breakage::WrongToken << true << refused
            << QByteArray("error=http_request_denied; received-status=407");
        QTest::newRow("wrong user") << Breakage::WrongUid << true << refused
                                    << QByteArray("error=http_request_denied; received-status=407");
        QTest::newRow("wrong device")
            << Breakage::WrongDevice << true << refused
            << QByteArray("error=http_request_denied; received-status=407");
        QTest::newRow("nothing listens") << Breakage::ClosedPort << false << unreachable
                                         << QByteArray("error=connection_refused");
        QTest::newRow("node without TLS")
            << Breakage::NotTls << false << unreachable << QByteArray("error=tls_protocol_error");
    }

    void refusesWhenTheNodeCannotBeUsed() {
        QFETCH(Breakage, breakage);
        QFETCH(bool, nodeSeesRequest);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, proxyStatus);
        TestCertificateAuthority otherCa;
        switch (breakage) {
        case Breakage::NoNode:
            lib->option("HiveIP", "");
            break;
        case Breakage::NoNodeCa:
            lib->option("NodeCA", "");
            break;
        case Breakage::OtherCa:
            lib->option("NodeCA", QByteArray::fromStdString(otherCa.certificateFile()));
            break;
        case Breakage::WrongName:
            lib->option("Hive", "node.invalid");
            break;
        case Breakage::UncheckableName:
            lib->option("Hive", "::2%lo");
            break;
        case Breakage::WrongToken:
            lib->option("Token", nodeToken() + "x");
            break;
        case Breakage::WrongUid:
            lib->option("UID", "mallory");
            break;
        case Breakage::WrongDevice:
            lib->option("Device", "");
            break;
        case Breakage::ClosedPort:
            lib->option("HivePort", QByteArray::number(freePort()));
            break;
        case Breakage::NotTls:
            lib->option("HivePort", QByteArray::number(origin->port()));
            break;
        }
        lib->proxyOff();
        lib->proxyOn();
        origin->clearRecords();

        const CurlResult tunnel =
            curlThrough(port(), {"--cacert", QString::fromStdString(secureOrigin->caFile()),
                                 QString::fromStdString(secureOrigin->url("/hello"))});
        QVERIFY(tunnel.exitCode != 0);
        QCOMPARE(tunnel.connectCode, 502);
        QVERIFY(tunnel.body.isEmpty());
        const auto connectAnswer =
            rawExchange(port(), "CONNECT localhost:" + QByteArray::number(secureOrigin->port()) +
                                    " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QVERIFY(connectAnswer);
        const QString connectWrong = checkProxyAnswer(*connectAnswer, 502, text, proxyStatus);
        QVERIFY2(connectWrong.isEmpty(), qPrintable(connectWrong));

        // An answer that says what failed, never an empty reply; the status keeps it from
        // passing for the site's.
        const CurlResult plain = getHello();
        QVERIFY2(plain.exitCode == 0, plain.errorText.constData());
        QCOMPARE(plain.httpCode, 502);
        QCOMPARE(plain.body, text + "\n");
        const auto plainAnswer =
            rawExchange(port(), "GET " + QByteArray::fromStdString(origin->url("/hello")) +
                                    " HTTP/1.1\r\n\r\n");
        QVERIFY(plainAnswer);
        const QString plainWrong = checkProxyAnswer(*plainAnswer, 502, text, proxyStatus);
        QVERIFY2(plainWrong.isEmpty(), qPrintable(plainWrong));

        const std::vector<NodeConnectRecord> connects = node->connects();
        if (nodeSeesRequest) {
            QCOMPARE(connects.size(), std::size_t(4));
            for (const NodeConnectRecord& record : connects)
                QCOMPARE(record.status, 407);
        } else {
            QCOMPARE(connects.size(), std::size_t(0));
        }
        if (breakage == Breakage::NotTls)
            QVERIFY(
                origin->requestHeads().empty() ||
                !QByteArray::fromStdString(origin->requestHeads().front()).contains("GET /hello"));
    }

    // The node is there, but the site behind it is not: the proxy says so, and the node still
    // counts as answering.
    void answersForTheSiteBehindTheNode_data() {
        QTest::addColumn<bool>("siteCloses");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("proxyStatus");
        QTest::newRow("site refuses connections")
            << false << QByteArray("The proxy could not reach the site.")
            << QByteArray("error=destination_unavailable; received-status=502");
        // The node opens the tunnel; the site then closes it without a byte.
        QTest::newRow("site closes without answering")
            << true << QByteArray("The site closed the connection without answering.")
            << QByteArray("error=http_response_incomplete");
    }

    void answersForTheSiteBehindTheNode() {
        QFETCH(bool, siteCloses);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, proxyStatus);
        std::optional<NodeStandIn> closingSite;
        if (siteCloses)
            closingSite.emplace(NodeStandIn::Mode::Gone);
        const QByteArray site =
            "127.0.0.1:" + QByteArray::number(siteCloses ? closingSite->port() : freePort());

        const auto plain =
            rawExchange(port(), "GET http://" + site + "/hello HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(plain);
        const QString plainWrong = checkProxyAnswer(*plain, 502, text, proxyStatus);
        QVERIFY2(plainWrong.isEmpty(), qPrintable(plainWrong));

        const auto tunnel = rawExchange(port(), "CONNECT " + site + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(tunnel);
        if (siteCloses) {
            // Past its 200 a tunnel is the client's: nothing is added to it.
            QCOMPARE(*tunnel, QByteArray("HTTP/1.1 200 Connection established\r\n\r\n"));
        } else {
            const QString tunnelWrong = checkProxyAnswer(*tunnel, 502, text, proxyStatus);
            QVERIFY2(tunnelWrong.isEmpty(), qPrintable(tunnelWrong));
        }
        QCOMPARE(node->connects().size(), std::size_t(2));
        QCOMPARE(QByteArray(lib->tunnelProperty("NodeHealth")), QByteArray("ok"));
    }

    // The site goes away in the middle of its answer: the client sees the answer cut short,
    // never a whole one, and the proxy serves the next request.
    void siteClosingMidAnswerReachesTheClient_data() {
        QTest::addColumn<bool>("tunnel");
        QTest::newRow("plain request") << false;
        QTest::newRow("CONNECT and TLS") << true;
    }

    void siteClosingMidAnswerReachesTheClient() {
        QFETCH(bool, tunnel);
        constexpr std::size_t kSent = 1000;
        const OriginServer& site = tunnel ? *secureOrigin : *origin;
        QStringList arguments;
        if (tunnel)
            arguments << "--cacert" << QString::fromStdString(site.caFile());
        arguments << QString::fromStdString(site.url("/cut/" + std::to_string(kSent)));
        const CurlResult cut = curlThrough(port(), arguments);
        // curl's "transferred a partial file".
        QCOMPARE(cut.exitCode, 18);
        QCOMPARE(cut.httpCode, 200);
        QCOMPARE(cut.body, QByteArray::fromStdString(OriginServer::payload(kSent)));
        QVERIFY(QTest::qWaitFor([&] { return node->openTunnels() == 0; }, 10000));

        const CurlResult next = getHello();
        QVERIFY2(next.exitCode == 0, next.errorText.constData());
        QCOMPARE(next.body, QByteArray(OriginServer::kHello));
        QCOMPARE(QByteArray(lib->tunnelProperty("NodeHealth")), QByteArray("ok"));
    }

    // A node that takes a connection and then keeps silent, before TLS or after it: the client
    // learns that the node did not answer in time.
    void answersWhenTheNodeIsTooSlow_data() {
        QTest::addColumn<NodeStandIn::Mode>("mode");
        QTest::addColumn<QByteArray>("proxyStatus");
        QTest::newRow("silent after TCP")
            << NodeStandIn::Mode::Silent << QByteArray("error=connection_timeout");
        QTest::newRow("silent after TLS")
            << NodeStandIn::Mode::SilentAfterTls << QByteArray("error=http_response_timeout");
    }

    void answersWhenTheNodeIsTooSlow() {
        QFETCH(NodeStandIn::Mode, mode);
        QFETCH(QByteArray, proxyStatus);
        TestCertificateAuthority ca;
        const PemPair certificate = ca.issueServerCertificate();
        NodeStandIn slowNode(mode, 0, &certificate);
        lib->option("HivePort", QByteArray::number(slowNode.port()));
        lib->option("NodeCA", QByteArray::fromStdString(ca.certificateFile()));
        // Short limits keep the test short; the proxy reads them at each on.
        qputenv("TESK_CORE_NODE_CONNECT_MS", "400");
        qputenv("TESK_CORE_NODE_REPLY_MS", "400");
        lib->proxyOn();

        const QByteArray text = "The node did not answer in time.";
        const CurlResult plain = getHello();
        QVERIFY2(plain.exitCode == 0, plain.errorText.constData());
        QCOMPARE(plain.httpCode, 504);
        QCOMPARE(plain.body, text + "\n");
        const auto tunnel =
            rawExchange(port(), "CONNECT 127.0.0.1:" + QByteArray::number(origin->port()) +
                                    " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(tunnel);
        const QString wrong = checkProxyAnswer(*tunnel, 504, text, proxyStatus);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Two connections in a row ran out of time.
        QCOMPARE(QByteArray(lib->tunnelProperty("NodeHealth")), QByteArray("failing 2"));
    }

    void nodeHealthFollowsTheNode() {
        NodeStandIn standIn(NodeStandIn::Mode::Relay, node->port());
        lib->option("HivePort", QByteArray::number(standIn.port()));
        lib->proxyOn();
        const auto health = [&] { return QByteArray(lib->tunnelProperty("NodeHealth")); };
        QCOMPARE(health(), QByteArray());
        QCOMPARE(getHello().httpCode, 200);
        QCOMPARE(health(), QByteArray("ok"));

        // A connection that fails once is tried again at once; the user notices nothing, and
        // one failure alone does not make the node failing.
        standIn.dropNext(1);
        QCOMPARE(getHello().httpCode, 200);
        QCOMPARE(health(), QByteArray("ok"));

        standIn.setMode(NodeStandIn::Mode::Gone);
        const CurlResult gone = getHello();
        QCOMPARE(gone.httpCode, 502);
        QCOMPARE(gone.body, QByteArray("The proxy could not reach the node.\n"));
        QCOMPARE(health(), QByteArray("failing 2"));
        QCOMPARE(getHello().httpCode, 502);
        QCOMPARE(health(), QByteArray("failing 4"));

        standIn.setMode(NodeStandIn::Mode::Relay);
        QCOMPARE(getHello().httpCode, 200);
        QCOMPARE(health(), QByteArray("ok"));

        // Each period starts with nothing known, and none is known while the proxy is off.
        standIn.setMode(NodeStandIn::Mode::Gone);
        QCOMPARE(getHello().httpCode, 502);
        lib->proxyOn();
        QCOMPARE(health(), QByteArray());
        QCOMPARE(getHello().httpCode, 502);
        lib->proxyOff();
        QCOMPARE(health(), QByteArray());
    }

    void refusesRequestsItCannotForward_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("origin form")
            << QByteArray("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("https in absolute form")
            << QByteArray("GET https://127.0.0.1:1/ HTTP/1.1\r\n\r\n");
        QTest::newRow("other scheme") << QByteArray("GET ftp://127.0.0.1/ HTTP/1.1\r\n\r\n");
        QTest::newRow("user info in URL")
            << QByteArray("GET http://a:b@127.0.0.1/ HTTP/1.1\r\n\r\n");
        QTest::newRow("CONNECT without port") << QByteArray("CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n");
        QTest::newRow("CONNECT to port 0") << QByteArray("CONNECT 127.0.0.1:0 HTTP/1.1\r\n\r\n");
        QTest::newRow("CONNECT with a path")
            << QByteArray("CONNECT 127.0.0.1:80/x HTTP/1.1\r\n\r\n");
        QTest::newRow("unknown version") << QByteArray("GET http://127.0.0.1/ HTTP/2.0\r\n\r\n");
        QTest::newRow("header without colon")
            << QByteArray("GET http://127.0.0.1/ HTTP/1.1\r\nbroken\r\n\r\n");
        QTest::newRow("folded header")
            << QByteArray("GET http://127.0.0.1/ HTTP/1.1\r\nA: b\r\n c\r\n\r\n");
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n");
        QTest::newRow("head too large")
            << "GET http://127.0.0.1/ HTTP/1.1\r\nX-Big: " + QByteArray(80 * 1024, 'a') +
                   "\r\n\r\n";
    }

    void refusesRequestsItCannotForward() {
        QFETCH(QByteArray, request);
        const auto answer = rawExchange(port(), request);
        QVERIFY(answer);
        QVERIFY2(answer->startsWith("HTTP/1.1 400 "), answer->constData());
        QCOMPARE(node->connects().size(), std::size_t(0));
    }

    void listensOnLoopbackOnly() {
        QVERIFY(canConnect(QStringLiteral("127.0.0.1"), port()));
        // Still the loopback interface, but not the address the proxy may listen on.
        QVERIFY(!canConnect(QStringLiteral("127.0.0.2"), port()));
        QVERIFY(!canConnect(QStringLiteral("::1"), port()));
    }

    void offClosesEverythingAndFreesThePort() {
        QTcpSocket tunnel;
        QVERIFY(openTunnel(tunnel));
        QVERIFY(QTest::qWaitFor([&] { return node->openTunnels() == 1; }, 30000));

        lib->proxyOff();
        QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), port()));
        QVERIFY(tunnel.state() == QAbstractSocket::UnconnectedState ||
                tunnel.waitForDisconnected(30000));
        QVERIFY(QTest::qWaitFor([&] { return node->openTunnels() == 0; }, 30000));
        {
            QTcpServer taker;
            QVERIFY2(taker.listen(QHostAddress::LocalHost, port()),
                     qPrintable(taker.errorString()));
        }

        lib->proxyOn();
        const CurlResult result = getHello();
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.httpCode, 200);
    }

    // Another program on the port: ProxyOn cannot listen and says so in ProxyStatus, the other
    // program keeps the port, and once it lets go the next ProxyOn serves.
    void aTakenPortIsToldAndServesOnceFreed_data() {
        QTest::addColumn<QString>("takenAddress");
        QTest::newRow("the loopback address") << QStringLiteral("127.0.0.1");
        QTest::newRow("every IPv4 address") << QStringLiteral("0.0.0.0");
        QTest::newRow("every address") << QString();
    }
    void aTakenPortIsToldAndServesOnceFreed() {
        QFETCH(QString, takenAddress);
        const auto status = [&] { return QByteArray(lib->tunnelProperty("ProxyStatus")); };
        QCOMPARE(status(), QByteArray("on"));
        lib->proxyOff();
        QCOMPARE(status(), QByteArray());

        auto taker = std::make_unique<QTcpServer>();
        const QHostAddress address =
            takenAddress.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(takenAddress);
        QVERIFY2(taker->listen(address, port()), qPrintable(taker->errorString()));
        lib->proxyOn();
        QVERIFY2(status().startsWith("failed: "), status().constData());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(client.waitForConnected(10000));
        QVERIFY(taker->waitForNewConnection(10000));
        client.abort();
        // A second attempt while it is still taken fails the same way.
        lib->proxyOn();
        QVERIFY2(status().startsWith("failed: "), status().constData());

        taker.reset();
        lib->proxyOn();
        QCOMPARE(status(), QByteArray("on"));
        const CurlResult result = getHello();
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.httpCode, 200);
        lib->repairNetwork();
        QCOMPARE(status(), QByteArray());
    }

    void onRightAfterOffServes() {
        for (int round = 0; round < 5; ++round) {
            QTcpSocket tunnel;
            QVERIFY(openTunnel(tunnel));
            lib->proxyOff();
            lib->proxyOn();
            const CurlResult result = getHello();
            QVERIFY2(result.exitCode == 0, result.errorText.constData());
            QCOMPARE(result.httpCode, 200);
        }
    }

    void onAndOffAreIdempotent() {
        QTcpSocket tunnel;
        QVERIFY(openTunnel(tunnel));
        lib->proxyOn();
        // A second on keeps the running connections.
        QVERIFY(tunnel.state() == QAbstractSocket::ConnectedState);
        QVERIFY(!tunnel.waitForDisconnected(200));
        QCOMPARE(getHello().httpCode, 200);

        lib->proxyOff();
        lib->proxyOff();
        QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), port()));
        lib->proxyOn();
        lib->proxyOn();
        QCOMPARE(getHello().httpCode, 200);
    }

    void optionsTakeEffectAtTheNextOn() {
        QCOMPARE(getHello().httpCode, 200);
        lib->option("Token", "changed-token");
        QCOMPARE(getHello().httpCode, 200);
        lib->proxyOff();
        lib->proxyOn();
        QCOMPARE(getHello().httpCode, 502);
        lib->option("Token", nodeToken());
        lib->proxyOn();
        QCOMPARE(getHello().httpCode, 200);
    }

    void repairStopsTheProxyAndKeepsTheOptions() {
        QTcpSocket tunnel;
        QVERIFY(openTunnel(tunnel));
        lib->repairNetwork();
        QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), port()));
        QVERIFY(tunnel.state() == QAbstractSocket::UnconnectedState ||
                tunnel.waitForDisconnected(30000));
        // The client pushes only options that changed, so a repair must not forget them.
        lib->proxyOn();
        QCOMPARE(getHello().httpCode, 200);
    }

    // Later node probes use this; the test node must answer it the way a node does, to a full
    // request as to a bare request line.
    void testNodeAnswersStateProbes_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("HTTP/1.1 request")
            << QByteArray("GET /system/state?t=node.example HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QTest::newRow("bare request line") << QByteArray("GET /system/state?t=node.example\r\n");
    }

    void testNodeAnswersStateProbes() {
        QFETCH(QByteArray, request);
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(node->caPem())));
        socket.setSslConfiguration(tls);
        socket.connectToHostEncrypted(QStringLiteral("localhost"), node->port());
        QVERIFY2(socket.waitForEncrypted(30000), qPrintable(socket.errorString()));
        socket.write(request);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
            answer += socket.readAll();
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        QVERIFY(answer.contains("\"delay\""));
        QCOMPARE(node->stateQueries(), std::vector<std::string>{"node.example"});
    }
};

TESK_TEST(CoreProxyTest)
#include "tst_core_proxy.moc"
