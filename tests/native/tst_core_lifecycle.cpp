// What only a fresh process shows: the first calls in an order the client may use, what the
// library writes to its log, and that the process ends cleanly whatever is still open.

#include "core_fixture.h"
#include "support/origin_server.h"
#include "support/test_main.h"
#include "support/test_node.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace tesk::test;
using namespace tesk::test::native;

namespace {

enum class ExitState { NeverStarted, LoopOnly, ProxyIdle, OpenTunnel, TunnelMidTransfer, ProxyOff };

} // namespace

Q_DECLARE_METATYPE(ExitState)

class CoreLifecycleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestNode> node;
    std::unique_ptr<OriginServer> origin;

    bool pushNode(LibraryHost& host) {
        return host.command("option HiveIP 127.0.0.1") &&
               host.command("option HivePort " + QByteArray::number(node->port())) &&
               host.command("option Hive localhost") &&
               host.command("option NodeCA " + QByteArray::fromStdString(node->caFile())) &&
               host.command("option UID " + nodeUid()) &&
               host.command("option Token " + nodeToken()) &&
               host.command("option Device " + nodeDevice());
    }

private slots:
    void initTestCase() {
        TestNode::Options options;
        options.uid = nodeUid().toStdString();
        options.token = nodeToken().toStdString();
        options.device = nodeDevice().toStdString();
        node = std::make_unique<TestNode>(options);
        origin = std::make_unique<OriginServer>();
    }

    void proxyOnStartsTheLoopItself() {
        const quint16 port = freePort();
        LibraryHost host(port);
        QVERIFY(host.started());
        QVERIFY(pushNode(host));
        QVERIFY(host.command("proxy-on"));
        const CurlResult result =
            curlThrough(port, {QString::fromStdString(origin->url("/hello"))});
        QVERIFY2(result.exitCode == 0, result.errorText.constData());
        QCOMPARE(result.body, QByteArray(OriginServer::kHello));
        QVERIFY(host.exit());
        QCOMPARE(host.exitCode(), 0);
    }

    void exitsCleanly_data() {
        QTest::addColumn<ExitState>("state");
        QTest::newRow("never started") << ExitState::NeverStarted;
        QTest::newRow("loop only") << ExitState::LoopOnly;
        QTest::newRow("proxy idle") << ExitState::ProxyIdle;
        QTest::newRow("tunnel open") << ExitState::OpenTunnel;
        QTest::newRow("tunnel in mid-transfer") << ExitState::TunnelMidTransfer;
        QTest::newRow("proxy switched off") << ExitState::ProxyOff;
    }

    void exitsCleanly() {
        QFETCH(ExitState, state);
        const quint16 port = freePort();
        LibraryHost host(port);
        QVERIFY(host.started());
        QTcpSocket tunnel;
        if (state != ExitState::NeverStarted)
            QVERIFY(host.command("tunnel-loop"));
        if (state == ExitState::ProxyIdle || state == ExitState::OpenTunnel ||
            state == ExitState::TunnelMidTransfer || state == ExitState::ProxyOff) {
            QVERIFY(pushNode(host));
            QVERIFY(host.command("proxy-on"));
        }
        if (state == ExitState::OpenTunnel || state == ExitState::TunnelMidTransfer)
            // The library's log tells a proxy that could not listen from a node that failed.
            QVERIFY2(openTunnelThrough(tunnel, port, origin->port()),
                     host.errorOutput().constData());
        if (state == ExitState::TunnelMidTransfer) {
            // A download far larger than the socket buffers, left unread: the relay is stuck
            // in the middle of a write when the process ends.
            tunnel.write("GET /bytes/1073741824 HTTP/1.1\r\nHost: x\r\n\r\n");
            QVERIFY(tunnel.waitForReadyRead(30000));
        }
        if (state == ExitState::ProxyOff)
            QVERIFY(host.command("proxy-off"));

        QVERIFY2(host.exit(), "the process did not end");
        const QByteArray log = host.errorOutput();
        QVERIFY2(!hasSanitizerReport(log), log.constData());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }

    // The system trust store is read at the first start only: a node trusted through it stays
    // trusted across ProxyOff and ProxyOn even after the store's file has changed, and the
    // change counts from the next process on.
    void readsTheSystemTrustStoreOnce() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString bundle = folder.filePath(QStringLiteral("roots.pem"));
        const auto writeBundle = [&](const std::string& pem) {
            QFile file(bundle);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   file.write(QByteArray::fromStdString(pem)) == qint64(pem.size());
        };
        QVERIFY(writeBundle(node->caPem()));
        const QStringList trust{"SSL_CERT_FILE=" + bundle, "SSL_CERT_DIR=" + folder.path()};
        const auto fetch = [&](quint16 port) {
            return curlThrough(port, {QString::fromStdString(origin->url("/hello"))}).httpCode;
        };
        // The node with no CA file of its own: only the system store can vouch for it.
        const auto startProxy = [&](LibraryHost& process) {
            return process.started() && pushNode(process) && process.command("option NodeCA") &&
                   process.command("proxy-on");
        };

        const quint16 port = freePort();
        LibraryHost host(port, trust);
        QVERIFY(startProxy(host));
        QCOMPARE(fetch(port), 200);
        TestCertificateAuthority other;
        QVERIFY(writeBundle(other.certificatePem()));
        // The node by its name now, so that no ticket of the first connection fits: the
        // certificate is checked anew, against the store as it was read.
        QVERIFY(host.command("option HiveIP localhost"));
        QVERIFY(host.command("proxy-off"));
        QVERIFY(host.command("proxy-on"));
        QCOMPARE(fetch(port), 200);
        QVERIFY(host.exit());

        LibraryHost fresh(port, trust);
        QVERIFY(startProxy(fresh));
        QCOMPARE(fetch(port), 502);
        QVERIFY(fresh.exit());
    }

    void logsTheMissingSystemTunnelOnce() {
        LibraryHost host(freePort());
        QVERIFY(host.started());
        QVERIFY(host.command("tunnel-loop"));
        QVERIFY(host.command("tunnel-on"));
        QVERIFY(host.command("tunnel-off"));
        QVERIFY(host.command("tunnel-on"));
        QVERIFY(host.exit());
        const QByteArray log = host.errorOutput();
        QCOMPARE(log.count("system tunnel"), 1);
    }

    // A site the node cannot reach is logged once, and the line does not claim what is untrue:
    // the next request goes through.
    void logsASiteFailureAndGoesOnServing() {
        const quint16 port = freePort();
        LibraryHost host(port);
        QVERIFY(host.started());
        QVERIFY(pushNode(host));
        QVERIFY(host.command("proxy-on"));
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/hello").arg(freePort());
        QCOMPARE(curlThrough(port, {nowhere}).httpCode, 502);
        QCOMPARE(curlThrough(port, {QString::fromStdString(origin->url("/hello"))}).httpCode, 200);
        QCOMPARE(curlThrough(port, {nowhere}).httpCode, 502);
        QVERIFY(host.exit());
        const QByteArray log = host.errorOutput();
        QCOMPARE(log.count("the node refused the tunnel with status 502"), 1);
        QVERIFY2(log.contains("the proxy goes on serving"), log.constData());
        QVERIFY2(!log.contains("requests through the proxy are refused"), log.constData());
    }

    // Under the usual limit of 1024 descriptors, another program that opens and holds 600
    // tunnels gets as many as the limit leaves room for, and the rest an answer that says why:
    // the node is not blamed, the log names the real cause, and once they have gone the proxy
    // serves again.
    void anotherProgramCannotTakeEveryDescriptor() {
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        // This process holds both ends of every tunnel, and the node's and the origin's.
        if (own.rlim_max < 4096)
            QSKIP("the test needs a limit of 4096 descriptors");
        own.rlim_cur = own.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &own);
        const quint16 port = freePort();
        LibraryHost host(port, {}, 1024);
        QVERIFY(host.started());
        QVERIFY(pushNode(host));
        QVERIFY(host.command("proxy-on"));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        int opened = 0;
        int refused = 0;
        for (int i = 0; i < 600; ++i) {
            auto& socket = held.emplace_back(std::make_unique<QTcpSocket>());
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(30000));
            socket->write("CONNECT 127.0.0.1:" + QByteArray::number(origin->port()) +
                          " HTTP/1.1\r\nHost: x\r\n\r\n");
            QByteArray answer;
            while (!answer.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
                answer += socket->readAll();
            if (answer.startsWith("HTTP/1.1 200 ")) {
                ++opened;
                continue;
            }
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->waitForReadyRead(30000))
                answer += socket->readAll();
            answer += socket->readAll();
            const QString wrong =
                checkProxyAnswer(answer, 503, "The proxy has too many connections open.",
                                 "error=connection_limit_reached");
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            ++refused;
        }
        QVERIFY2(opened >= 300 && refused > 0,
                 qPrintable(QStringLiteral("%1 opened, %2 refused").arg(opened).arg(refused)));
        QVERIFY(host.command("property NodeHealth"));
        QCOMPARE(host.lastOutput(), QByteArray("property ok\n"));
        held.clear();
        const QString hello = QString::fromStdString(origin->url("/hello"));
        QVERIFY(QTest::qWaitFor([&] { return curlThrough(port, {hello}).httpCode == 200; }, 60000));
        QVERIFY(host.exit());
        const QByteArray log = host.errorOutput();
        QVERIFY2(log.contains("as many as the descriptor limit of 1024 leaves room for"),
                 log.constData());
        QVERIFY2(!log.contains("the node could not be reached"), log.constData());
    }

    // Every path that could mention a credential runs once: a working tunnel, refused
    // credentials, an untrusted node, the properties and a repair.
    void neverLogsSecrets() {
        const quint16 port = freePort();
        LibraryHost host(port);
        QVERIFY(host.started());
        QVERIFY(host.command("init tesk desk windows model 10.0"));
        QVERIFY(pushNode(host));
        QVERIFY(host.command("proxy-on"));
        QCOMPARE(curlThrough(port, {QString::fromStdString(origin->url("/hello"))}).httpCode, 200);

        QVERIFY(host.command("option Token " + nodeToken() + "-stale"));
        QVERIFY(host.command("proxy-off"));
        QVERIFY(host.command("proxy-on"));
        QCOMPARE(curlThrough(port, {QString::fromStdString(origin->url("/hello"))}).httpCode, 502);

        TestCertificateAuthority otherCa;
        QVERIFY(
            host.command("option NodeCA " + QByteArray::fromStdString(otherCa.certificateFile())));
        QVERIFY(host.command("proxy-on"));
        QCOMPARE(curlThrough(port, {QString::fromStdString(origin->url("/hello"))}).httpCode, 502);

        QVERIFY(host.command("property " + buildSetting("nativePropertyKeys", "securityVersion")));
        QVERIFY(host.command("property " + buildSetting("nativePropertyKeys", "sign")));
        QVERIFY(host.command("repair"));
        QVERIFY(host.exit());

        const QByteArray log = host.errorOutput();
        QVERIFY2(!log.isEmpty(), "the library logged nothing at all");
        for (const QByteArray& secret :
             {nodeToken(), nodeUid(), nodeDevice(), (nodeUid() + ':' + nodeToken()).toBase64(),
              buildSetting("nativeAnswers", "securityVersion"),
              buildSetting("nativeAnswers", "sign")})
            QVERIFY2(!log.contains(secret), log.constData());
        QVERIFY2(!log.contains("Proxy-Authorization"), log.constData());
    }
};

TESK_TEST(CoreLifecycleTest)
#include "tst_core_lifecycle.moc"
