// The tunnel core against real proxy servers as its node, with curl as the client: nghttpx,
// which speaks HTTP/2 and so gets every tunnel as a stream of a shared connection, and squid,
// which speaks HTTP/1.1 over TLS and gets a connection per tunnel. Both chains end at squid,
// which checks the Basic credentials (nghttpx hands each request on to squid's plain port); the
// device header, which neither checks, is covered against the test node.

#include "core_fixture.h"
#include "real_servers.h"
#include "support/origin_server.h"
#include "support/test_main.h"
#include "support/test_node.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace tesk::test;
using namespace tesk::test::native;

namespace {

enum class Node {
    Http2, // nghttpx in front of squid
    Http1, // squid's own TLS port
};

// One line of nghttpx's access log.
struct NghttpxRecord {
    QByteArray alpn;
    bool resumed = false;
    QByteArray clientPort;
    QByteArray method;
    QByteArray target;
    int status = 0;
};

std::vector<NghttpxRecord> records(const NghttpxNode& node) {
    std::vector<NghttpxRecord> out;
    for (const std::string& line : node.accessLog()) {
        const QList<QByteArray> fields = QByteArray::fromStdString(line).split(' ');
        if (fields.size() == 6)
            out.push_back(
                {fields[0], fields[1] == "r", fields[2], fields[3], fields[4], fields[5].toInt()});
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Node)

class CoreNodesTest : public QObject {
    Q_OBJECT

    const CoreLibrary* lib = nullptr;
    std::unique_ptr<TestCertificateAuthority> ca;
    PemPair certificate;
    std::unique_ptr<SquidNode> squid;
    std::unique_ptr<NghttpxNode> nghttpx;
    std::unique_ptr<OriginServer> origin;
    std::unique_ptr<OriginServer> secureOrigin;

    quint16 port() const { return lib->proxyPort; }

    quint16 nodePort(Node node) const {
        return node == Node::Http2 ? nghttpx->port() : squid->tlsPort();
    }

    // Switches the proxy on with the node at port (the node's own, or a stand-in's).
    void use(quint16 nodePort) {
        lib->option("HiveIP", "127.0.0.1");
        lib->option("HivePort", QByteArray::number(nodePort));
        lib->option("Hive", "localhost");
        lib->option("NodeCA", QByteArray::fromStdString(ca->certificateFile()));
        lib->option("UID", nodeUid());
        lib->option("Token", nodeToken());
        lib->option("Device", nodeDevice());
        lib->proxyOff();
        lib->proxyOn();
    }

    CurlResult getHello() {
        return curlThrough(port(), {QString::fromStdString(origin->url("/hello"))});
    }

    // Whether squid logged a request for target with our user and status.
    bool squidSaw(const QByteArray& target, int status) const {
        const QByteArray wanted =
            "CONNECT " + target + " " + nodeUid() + " " + QByteArray::number(status);
        for (const std::string& line : squid->accessLog())
            if (QByteArray::fromStdString(line) == wanted)
                return true;
        return false;
    }

    // Opens a CONNECT tunnel to the plain origin through the proxy and leaves it open.
    bool openTunnel(QTcpSocket& socket) {
        return openTunnelThrough(socket, port(), origin->port());
    }

    QByteArray health() const { return QByteArray(lib->tunnelProperty("NodeHealth")); }

    // One request on a tunnel to the plain origin, which keeps the connection; whether the
    // whole answer came.
    static bool helloThrough(QTcpSocket& tunnel) {
        tunnel.write("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        while (!answer.endsWith(OriginServer::kHello) && tunnel.waitForReadyRead(30000))
            answer += tunnel.readAll();
        return answer.startsWith("HTTP/1.1 200 ") && answer.endsWith(OriginServer::kHello);
    }

private slots:
    void initTestCase() {
        QString error;
        lib = core(&error);
        QVERIFY2(lib, qPrintable(error));
        ca = std::make_unique<TestCertificateAuthority>();
        certificate = ca->issueServerCertificate();
        squid = std::make_unique<SquidNode>(
            certificate, NodeCredentials{nodeUid().toStdString(), nodeToken().toStdString()});
        if (!squid->started())
            QSKIP(squid->error().c_str());
        nghttpx = std::make_unique<NghttpxNode>(certificate, squid->plainPort());
        if (!nghttpx->started())
            QSKIP(nghttpx->error().c_str());
        origin = std::make_unique<OriginServer>();
        secureOrigin =
            std::make_unique<OriginServer>(OriginServer::Options{OriginServer::Scheme::Https, 1});
        lib->option("App", "tesk");
        lib->option("Version", "1.0.0");
        lib->option("IPv6", "off");
    }

    void cleanup() {
        lib->proxyOff();
        qunsetenv("TESK_CORE_NODE_REPLY_MS");
    }

    void cleanupTestCase() {
        if (lib)
            lib->proxyOff();
    }

    void carriesRequestsThroughTheNode_data() {
        QTest::addColumn<Node>("node");
        QTest::addColumn<bool>("connect");
        QTest::newRow("HTTP/2, absolute form") << Node::Http2 << false;
        QTest::newRow("HTTP/2, CONNECT and TLS") << Node::Http2 << true;
        QTest::newRow("HTTP/1.1, absolute form") << Node::Http1 << false;
        QTest::newRow("HTTP/1.1, CONNECT and TLS") << Node::Http1 << true;
    }

    void carriesRequestsThroughTheNode() {
        QFETCH(Node, node);
        QFETCH(bool, connect);
        use(nodePort(node));
        const OriginServer& server = connect ? *secureOrigin : *origin;
        QStringList arguments;
        if (connect)
            arguments << "--cacert" << QString::fromStdString(secureOrigin->caFile());
        arguments << QString::fromStdString(server.url("/hello"));
        const CurlResult result = curlThrough(port(), arguments);
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.httpCode, 200);
        QCOMPARE(result.body, QByteArray(OriginServer::kHello));
        if (connect)
            QCOMPARE(result.connectCode, 200);

        const QByteArray target =
            (connect ? "localhost:" : "127.0.0.1:") + QByteArray::number(server.port());
        // The logs are written once the tunnel has ended, a moment after curl has its answer.
        QVERIFY2(QTest::qWaitFor([&] { return squidSaw(target, 200); }, 30000),
                 "squid did not see the tunnel with our credentials");
        if (node == Node::Http2) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const NghttpxRecord& record : records(*nghttpx))
                        if (record.target == target && record.status == 200)
                            return record.alpn == "h2" && record.method == "CONNECT";
                    return false;
                },
                30000));
        }
    }

    // Many tunnels at once over HTTP/2 take a few connections (one per loop thread at most),
    // not one each, and every one of them gets its bytes.
    void tunnelsShareTheNodesConnection() {
        use(nodePort(Node::Http2));
        const std::size_t before = records(*nghttpx).size();
        constexpr int kClients = 24;
        const auto clients = curlsAtOnce(port(), kClients, *origin, *secureOrigin, "/bytes/300001");
        const QByteArray expected = QByteArray::fromStdString(OriginServer::payload(300001));
        for (auto& process : clients) {
            QVERIFY(process->waitForFinished(180000));
            QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
            QVERIFY(process->readAllStandardOutput() == expected);
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return records(*nghttpx).size() >= before + std::size_t(kClients); }, 30000));
        const std::vector<NghttpxRecord> all = records(*nghttpx);
        QSet<QByteArray> connections;
        for (std::size_t i = before; i < all.size(); ++i) {
            QCOMPARE(all[i].alpn, QByteArray("h2"));
            connections.insert(all[i].clientPort);
        }
        QVERIFY2(connections.size() <= 4, qPrintable(QString::number(connections.size())));
    }

    // Flow control both ways: a download far larger than the windows, an upload far larger
    // than nghttpx's 64 KiB window, each arriving whole.
    void largeTransfersArriveIntact_data() {
        QTest::addColumn<Node>("node");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("size");
        QTest::newRow("HTTP/2 download") << Node::Http2 << false << 24 * 1024 * 1024 + 77;
        QTest::newRow("HTTP/2 upload") << Node::Http2 << true << 4 * 1024 * 1024 + 1031;
        QTest::newRow("HTTP/1.1 download") << Node::Http1 << false << 24 * 1024 * 1024 + 77;
    }

    void largeTransfersArriveIntact() {
        QFETCH(Node, node);
        QFETCH(bool, upload);
        QFETCH(int, size);
        use(nodePort(node));
        QTemporaryDir scratch;
        const QString wrong = transferThrough(port(), *secureOrigin, upload, size, scratch.path());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void refusesTheWrongToken_data() {
        QTest::addColumn<Node>("node");
        QTest::newRow("HTTP/2") << Node::Http2;
        QTest::newRow("HTTP/1.1") << Node::Http1;
    }

    void refusesTheWrongToken() {
        QFETCH(Node, node);
        use(nodePort(node));
        lib->option("Token", nodeToken() + "x");
        lib->proxyOff();
        lib->proxyOn();

        const QByteArray text = "The node refused the connection.";
        const CurlResult plain = getHello();
        QVERIFY2(plain.exitCode == 0, plain.errorText.constData());
        QCOMPARE(plain.httpCode, 502);
        QCOMPARE(plain.body, text + "\n");
        const auto tunnel =
            rawExchange(port(), "CONNECT localhost:" + QByteArray::number(secureOrigin->port()) +
                                    " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QVERIFY(tunnel);
        const QString wrong =
            checkProxyAnswer(*tunnel, 502, text, "error=http_request_denied; received-status=407");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(QTest::qWaitFor(
            [&] { return squidSaw("localhost:" + QByteArray::number(secureOrigin->port()), 407); },
            30000));
        // The node answered: a refusal is no failure of the node.
        QCOMPARE(QByteArray(lib->tunnelProperty("NodeHealth")), QByteArray("ok"));
    }

    // The node's connection breaks while tunnels and plain requests carry bytes: each of their
    // clients sees its connection fail, and the next request gets a new connection and works.
    void survivesANodeThatClosesMidStream_data() {
        QTest::addColumn<Node>("node");
        QTest::addColumn<bool>("tunnel");
        QTest::newRow("HTTP/2, a tunnel") << Node::Http2 << true;
        QTest::newRow("HTTP/1.1, a tunnel") << Node::Http1 << true;
        QTest::newRow("HTTP/2, a plain request") << Node::Http2 << false;
        QTest::newRow("HTTP/1.1, a plain request") << Node::Http1 << false;
    }

    void survivesANodeThatClosesMidStream() {
        QFETCH(Node, node);
        QFETCH(bool, tunnel);
        NodeStandIn standIn(NodeStandIn::Mode::Relay, nodePort(node));
        use(standIn.port());

        constexpr qint64 kHuge = qint64(1) << 30;
        const QByteArray path = "/bytes/" + QByteArray::number(kHuge);
        QTcpSocket downloading;
        if (tunnel) {
            QVERIFY(openTunnel(downloading));
            downloading.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        } else {
            downloading.connectToHost(QHostAddress::LocalHost, port());
            QVERIFY(downloading.waitForConnected(30000));
            downloading.write("GET " + QByteArray::fromStdString(origin->url(path.toStdString())) +
                              " HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        QTcpSocket idle;
        QVERIFY(openTunnel(idle));
        qint64 received = 0;
        while (received < 1024 * 1024 && downloading.waitForReadyRead(30000))
            received += downloading.readAll().size();
        QVERIFY(received >= 1024 * 1024);

        standIn.cutAll();
        for (QTcpSocket* socket : {&downloading, &idle}) {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->waitForReadyRead(30000))
                received += socket == &downloading ? socket->readAll().size() : 0;
            QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        }
        QVERIFY(received < kHuge);

        const CurlResult next = getHello();
        QVERIFY2(next.exitCode == 0, next.errorText.constData());
        QCOMPARE(next.httpCode, 200);
        QCOMPARE(next.body, QByteArray(OriginServer::kHello));
    }

    // A node that winds its connection down (nghttpx reloading sends GOAWAY) lets the tunnels
    // it carries finish; new ones go on a new connection.
    void movesOnWhenTheNodeSaysGoaway() {
        use(nodePort(Node::Http2));
        const std::size_t before = records(*nghttpx).size();
        QTcpSocket tunnel;
        QVERIFY(openTunnel(tunnel));
        nghttpx->reload();
        // Until the old connection is gone, a new one must be taken for every new tunnel.
        for (int i = 0; i < 3; ++i) {
            const CurlResult next = getHello();
            QVERIFY2(next.exitCode == 0, next.errorText.constData());
            QCOMPARE(next.httpCode, 200);
        }
        tunnel.write("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (tunnel.state() == QAbstractSocket::ConnectedState && tunnel.waitForReadyRead(30000))
            answer += tunnel.readAll();
        answer += tunnel.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        QVERIFY(answer.endsWith(OriginServer::kHello));
        // The tunnel ended last; the new ones went on another connection than its own.
        QVERIFY(QTest::qWaitFor([&] { return records(*nghttpx).size() == before + 4; }, 30000));
        const std::vector<NghttpxRecord> seen = records(*nghttpx);
        for (std::size_t i = before; i < before + 3; ++i)
            QVERIFY(seen[i].clientPort != seen.back().clientPort);
    }

    // ProxyOff ends every connection, but not the node's tickets: the first connection after
    // ProxyOn resumes the TLS session instead of checking the certificate chain anew.
    void resumesTheNodesSessionAfterARestart_data() {
        QTest::addColumn<bool>("http2");
        QTest::newRow("HTTP/2") << true;
        QTest::newRow("HTTP/1.1") << false;
    }

    void resumesTheNodesSessionAfterARestart() {
        QFETCH(bool, http2);
        // nghttpx logs whether a session was resumed; offering only HTTP/1.1 it stands for
        // a node without HTTP/2.
        NghttpxNode node(certificate, squid->plainPort(), http2);
        QVERIFY2(node.started(), node.error().c_str());
        use(node.port());
        QCOMPARE(getHello().httpCode, 200);
        lib->proxyOff();
        lib->proxyOn();
        QCOMPARE(getHello().httpCode, 200);
        QVERIFY(QTest::qWaitFor([&] { return records(node).size() == 2; }, 30000));
        const std::vector<NghttpxRecord> seen = records(node);
        const QByteArray alpn = http2 ? "h2" : "http/1.1";
        QCOMPARE(seen[0].alpn, alpn);
        QCOMPARE(seen[1].alpn, alpn);
        QVERIFY(!seen[0].resumed);
        QVERIFY(seen[1].resumed);
        QVERIFY(seen[0].clientPort != seen[1].clientPort);
    }

    // A client that sends its request and then ends its sending side still gets the whole
    // answer: a half-close is not a hang-up.
    void aHalfCloseIsNotAHangUp_data() {
        QTest::addColumn<Node>("node");
        QTest::addColumn<bool>("connect");
        QTest::newRow("HTTP/2, absolute form") << Node::Http2 << false;
        QTest::newRow("HTTP/2, CONNECT") << Node::Http2 << true;
        QTest::newRow("HTTP/1.1, absolute form") << Node::Http1 << false;
        QTest::newRow("HTTP/1.1, CONNECT") << Node::Http1 << true;
    }

    void aHalfCloseIsNotAHangUp() {
        QFETCH(Node, node);
        QFETCH(bool, connect);
        use(nodePort(node));
        // An answer long enough to be still on its way when the half-close reaches the node.
        constexpr std::size_t kSize = std::size_t(1) << 20;
        const QByteArray path = "/bytes/" + QByteArray::number(qulonglong(kSize));
        const QByteArray site = "127.0.0.1:" + QByteArray::number(origin->port());
        const QByteArray request =
            connect ? "CONNECT " + site + " HTTP/1.1\r\nHost: x\r\n\r\nGET " + path +
                          " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                    : "GET http://" + site + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        const std::optional<QByteArray> answer = halfClosedExchange(port(), request);
        QVERIFY(answer);
        const QByteArray expectedStart =
            QByteArray(connect ? "HTTP/1.1 200 Connection established\r\n\r\n" : "") +
            "HTTP/1.1 200 ";
        QVERIFY2(answer->startsWith(expectedStart), answer->left(512).constData());
        QVERIFY(answer->endsWith(QByteArray::fromStdString(OriginServer::payload(kSize))));
    }

    // A site that never answers keeps only its own tunnel waiting: the node answers the check
    // that follows (a PING, or a fresh connection) and stays "ok", and the idle tunnels beside
    // it, on the same shared connection over HTTP/2, go on carrying.
    void aSlowSiteCostsNeitherTheNodeNorTheOtherTunnels_data() {
        QTest::addColumn<Node>("node");
        QTest::newRow("HTTP/2") << Node::Http2;
        QTest::newRow("HTTP/1.1") << Node::Http1;
    }

    void aSlowSiteCostsNeitherTheNodeNorTheOtherTunnels() {
        QFETCH(Node, node);
        // Shorter than the node's own limit for reaching the site, so that the node keeps
        // silent on the tunnel until the proxy gives up on it.
        qputenv("TESK_CORE_NODE_REPLY_MS", "3000");
        use(nodePort(node));
        QCOMPARE(getHello().httpCode, 200);
        QCOMPARE(health(), QByteArray("ok"));
        // Connections go to the loop's contexts in turn, at most four: one idle tunnel on each,
        // so the slow tunnel shares its connection with one of them.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 4; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(openTunnel(*idle.back()));
            QVERIFY(helloThrough(*idle.back()));
        }
        UnansweringSite site;
        QVERIFY(site.port() != 0);
        for (int i = 0; i < 2; ++i) {
            const auto answer =
                rawExchange(port(), "CONNECT " + site.authority() + " HTTP/1.1\r\nHost: x\r\n\r\n");
            QVERIFY(answer);
            const QString wrong = checkProxyAnswer(*answer, 504, "The node did not answer in time.",
                                                   "error=http_response_timeout");
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        QCOMPARE(health(), QByteArray("ok"));
        for (const auto& tunnel : idle)
            QVERIFY(helloThrough(*tunnel));
    }

    // While nothing goes through the proxy, a node that dies still shows within 30 s, with the
    // shipped limits: a shared connection's PING goes unanswered, a fresh connection fails.
    void anIdleProxyNoticesADeadNode_data() {
        QTest::addColumn<Node>("node");
        QTest::addColumn<bool>("silent");
        QTest::newRow("HTTP/2, the node falls silent") << Node::Http2 << true;
        QTest::newRow("HTTP/1.1, the node falls silent") << Node::Http1 << true;
        QTest::newRow("HTTP/1.1, the node goes away") << Node::Http1 << false;
    }

    void anIdleProxyNoticesADeadNode() {
        QFETCH(Node, node);
        QFETCH(bool, silent);
        NodeStandIn standIn(NodeStandIn::Mode::Relay, nodePort(node));
        use(standIn.port());
        QCOMPARE(getHello().httpCode, 200);
        QCOMPARE(health(), QByteArray("ok"));
        if (silent) {
            standIn.setMode(NodeStandIn::Mode::Silent);
            standIn.freezeAll();
        } else {
            standIn.setMode(NodeStandIn::Mode::Gone);
            standIn.cutAll();
        }
        QVERIFY2(QTest::qWaitFor([&] { return health().startsWith("failing "); }, 30000),
                 health().constData());
    }

    // A process that ends while its shared connection carries a tunnel ends cleanly, with
    // nothing left behind.
    void exitsCleanlyWithASharedConnectionOpen() {
        const quint16 hostPort = freePort();
        LibraryHost host(hostPort);
        QVERIFY(host.started());
        for (const QByteArray& line :
             {QByteArray("option HiveIP 127.0.0.1"),
              "option HivePort " + QByteArray::number(nghttpx->port()),
              QByteArray("option Hive localhost"),
              "option NodeCA " + QByteArray::fromStdString(ca->certificateFile()),
              "option UID " + nodeUid(), "option Token " + nodeToken(), QByteArray("proxy-on")})
            QVERIFY(host.command(line));
        QCOMPARE(curlThrough(hostPort, {QString::fromStdString(origin->url("/hello"))}).httpCode,
                 200);
        QTcpSocket tunnel;
        tunnel.connectToHost(QHostAddress::LocalHost, hostPort);
        QVERIFY(tunnel.waitForConnected(30000));
        tunnel.write("CONNECT 127.0.0.1:" + QByteArray::number(origin->port()) +
                     " HTTP/1.1\r\n\r\nGET /bytes/1073741824 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(tunnel.waitForReadyRead(30000));
        QVERIFY2(host.exit(), "the process did not end");
        const QByteArray log = host.errorOutput();
        QVERIFY2(!hasSanitizerReport(log), log.constData());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }

    // A ticket never stands in for the check it came from: once the trust or the name the
    // node must carry has changed, the node's certificate is checked again, and fails.
    void checksTheNodeAgainWhenTheChecksChange_data() {
        QTest::addColumn<QByteArray>("option");
        QTest::addColumn<bool>("otherCa");
        QTest::newRow("another node CA") << QByteArray("NodeCA") << true;
        QTest::newRow("another node name") << QByteArray("Hive") << false;
    }

    void checksTheNodeAgainWhenTheChecksChange() {
        QFETCH(QByteArray, option);
        QFETCH(bool, otherCa);
        use(nodePort(Node::Http2));
        QCOMPARE(getHello().httpCode, 200);
        TestCertificateAuthority other;
        lib->option(option.constData(), otherCa ? QByteArray::fromStdString(other.certificateFile())
                                                : QByteArray("node.invalid"));
        lib->proxyOff();
        lib->proxyOn();
        const auto answer =
            rawExchange(port(), "GET " + QByteArray::fromStdString(origin->url("/hello")) +
                                    " HTTP/1.1\r\n\r\n");
        QVERIFY(answer);
        const QString wrong = checkProxyAnswer(*answer, 502, "The proxy could not reach the node.",
                                               "error=tls_certificate_error");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

TESK_TEST(CoreNodesTest)
#include "tst_core_nodes.moc"
