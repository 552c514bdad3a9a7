// The binding and the tunnel operations against the real tunnel core beside the executable,
// with the TLS test node as the node and a real HTTP client going through the local proxy.

#include "connection_fixture.h"

#include "api/absolute_fetch.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "connection/native_binding.h"
#include "connection/native_library.h"
#include "connection/tunnel_operations.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/fake_lookups.h"
#include "support/fake_service.h"
#include "support/origin_server.h"
#include "support/test_main.h"
#include "support/test_node.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::OriginServer;
using tesk::test::TestNode;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::freeLoopbackPort;
using tesk::test::connection::prepareConnection;

namespace {

// Tells whether something accepts TCP connections on this loopback port. The tests use it both
// ways: true while the proxy should listen, false once it should be gone. It makes one attempt
// without retry, and a timeout after 10 seconds counts as false just like a refusal.
bool canConnect(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(10000);
}

// The session and device the test node admits.
TestNode::Options aliceOnTheNode() {
    // The uid and token are repeated, joined by a colon, in the Basic credentials that
    // trafficGoesThroughTheNode expects, and the device is repeated there too. A change here must
    // be made there as well.
    TestNode::Options options;
    options.uid = "alice.7";
    options.token = "t0ken-5ecret-9f3a";
    options.device = "device-42";
    return options;
}

// Error and body are kept side by side because a failed request can still carry a body: when the
// node is gone, the proxy's own answer has both.
struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

} // namespace

// The test functions share one proxy port and one HTTP client, set up once. Each function makes
// its own ConnectionScope, and its node or service before that, so the scope is destroyed first
// and the peers outlive the connection. Tests that connect also disconnect at their end, since the
// next one uses the same port.
class RealCoreTest : public QObject {
    Q_OBJECT

    quint16 proxyPort = 0;
    // Every request of this manager goes to the local proxy port, even while nothing listens
    // there, so a fetch cannot succeed by going directly.
    std::unique_ptr<QNetworkAccessManager> network;

    // One GET through the local proxy; none when it did not end in time.
    std::optional<Fetched> fetchThroughProxy(const QString& url, const QString& caFile = {}) {
        QNetworkRequest request{QUrl(url)};
        if (!caFile.isEmpty()) {
            // The CA list is replaced in a copy of the default configuration, so the origin's CA
            // is trusted for this one request and the process defaults stay as they are.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslCertificate::fromPath(caFile));
            request.setSslConfiguration(tls);
        }
        QNetworkReply* reply = network->get(request);
        bool finished = false;
        QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
        // The wait keeps processing events, which the reply needs to make progress. On a timeout
        // abort() emits finished while the captured flag is still in scope, so the lambda does not
        // write to it after the return.
        if (!QTest::qWaitFor([&] { return finished; }, 60000)) {
            reply->abort();
            reply->deleteLater();
            return std::nullopt;
        }
        // The body has to be read before the reply is given up for deletion. A network error is
        // returned inside the value; only a timeout gives nullopt.
        Fetched fetched{reply->error(), reply->readAll()};
        reply->deleteLater();
        return fetched;
    }

private slots:
    // Runs once before the test functions, and a failure here keeps them from running. The port
    // goes into the environment before any of them binds the library.
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(QStringLiteral(TESK_REAL_CORE)), "the tunnel core is not built");
        // The proxy of this process gets a port of its own: tests run side by side.
        proxyPort = freeLoopbackPort();
        QVERIFY(proxyPort != 0);
        qputenv("TESK_CORE_PROXY_PORT", QByteArray::number(proxyPort));
        network = std::make_unique<QNetworkAccessManager>();
        network->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    }

    void cleanupTestCase() { network.reset(); }

    void theLibraryBesideTheExecutableIsBound() {
        // Canonical paths make two spellings or a symbolic link of the same file compare equal. A
        // missing file would give an empty path, but initTestCase has already checked that the
        // expected one exists.
        QCOMPARE(QFileInfo(defaultNativeLibraryPath()).canonicalFilePath(),
                 QFileInfo(QStringLiteral(TESK_REAL_CORE)).canonicalFilePath());
        ConnectionScope scope;
        QVERIFY(scope.bind(std::nullopt, 50ms));
        auto& context = scope.context();
        QVERIFY(context.native().RepairNetwork.isBound());

        // The identifier the library gives, hashed once more.
        static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        QVERIFY2(hex32.match(deviceIdentity().deviceId).hasMatch(),
                 qPrintable(deviceIdentity().deviceId));

        // There are two layers to check: the outer one belongs to the wait, the inner one is the
        // operation's own answer. Both must hold before the text is dereferenced below.
        const auto version = awaitTask(getTunnelVersion(context));
        QVERIFY(version && *version);
        QVERIFY2((*version)->startsWith(QStringLiteral("tesk-core")), qPrintable(**version));

        const Json& answers = settings().value("nativeAnswers");
        // These two values may arrive after the binding is done, so they are waited for. Waiting
        // for non-empty text also means that an empty expected value cannot pass the comparisons.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !context.nativeSecurityVersion().isEmpty() &&
                       !context.nativeSign().isEmpty();
            },
            15000));
        QCOMPARE(context.nativeSecurityVersion(), jsonString(answers, "securityVersion"));
        QCOMPARE(context.nativeSign(), jsonString(answers, "sign"));
    }

    void trafficGoesThroughTheNode_data() {
        QTest::addColumn<bool>("secure");
        QTest::newRow("http, forwarded") << false;
        QTest::newRow("https, through CONNECT") << true;
    }

    void trafficGoesThroughTheNode() {
        QFETCH(bool, secure);
        const TestNode::Options nodeOptions = aliceOnTheNode();
        TestNode node(nodeOptions);
        OriginServer::Options originOptions;
        originOptions.scheme = secure ? OriginServer::Scheme::Https : OriginServer::Scheme::Http;
        OriginServer origin(originOptions);

        ConnectionScope scope;
        QVERIFY(scope.bindWithTestNode(node, nodeOptions));
        auto& context = scope.context();
        QVERIFY(awaitTask(prepareConnection(&context), 30000));
        QVERIFY(context.isTunneled());
        // Shows that the proxy listens now, which gives the opposite check after the disconnect
        // its meaning.
        QVERIFY(canConnect(proxyPort));

        const auto fetched =
            fetchThroughProxy(QString::fromStdString(origin.url("/hello")),
                              secure ? QString::fromStdString(origin.caFile()) : QString());
        QVERIFY(fetched.has_value());
        QCOMPARE(fetched->error, QNetworkReply::NoError);
        QCOMPARE(fetched->body, QByteArray(OriginServer::kHello));

        // The last record is taken as the one of the fetch just made. The emptiness check comes
        // first because back() needs at least one element.
        const auto connects = node.connects();
        QVERIFY(!connects.empty());
        const auto& last = connects.back();
        const std::string host = secure ? "localhost" : "127.0.0.1";
        QCOMPARE(last.target, host + ":" + std::to_string(origin.port()));
        QCOMPARE(last.status, 200);
        QCOMPARE(last.proxyAuthorization,
                 "Basic " + QByteArray("alice.7:t0ken-5ecret-9f3a").toBase64().toStdString());
        QCOMPARE(last.device, std::string("device-42"));

        // Off frees the port at once.
        QVERIFY(awaitTask(context.disconnect()));
        QVERIFY(!context.isTunneled());
        // One attempt right after the disconnect has ended, with no waiting loop: a port released
        // later would fail here.
        QVERIFY(!canConnect(proxyPort));
    }

    // The internet test goes through the node; a node that refuses the session's token fails
    // it, and the connection is not taken for a working one.
    void theInternetTestGoesThroughTheNode_data() {
        QTest::addColumn<bool>("tokenRefused");
        QTest::newRow("token accepted") << false;
        QTest::newRow("token refused") << true;
    }

    void theInternetTestGoesThroughTheNode() {
        QFETCH(bool, tokenRefused);
        const TestNode::Options nodeOptions = aliceOnTheNode();
        TestNode node(nodeOptions);
        test::FakeService target(test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(target.start());
        // The answer is registered before the connection is prepared, because the internet test
        // can start as soon as the tunnel is up.
        test::answerInternetTest(target);

        ConnectionScope scope;
        auto& settings = internetTestSettings();
        settings.domains = {test::internetTestAddress(target)};
        settings.enabled = true;
        // Kept up after a failed test, so that the failure shows in the state.
        settings.disconnectOnFailure = !tokenRefused;
        // The node keeps expecting nodeOptions while the session gets a copy. In the refused row
        // the token is therefore the only difference between the two.
        TestNode::Options session = nodeOptions;
        if (tokenRefused)
            session.token = "an-expired-token";
        QVERIFY(scope.bindWithTestNode(node, session));
        auto& context = scope.context();
        QVERIFY(awaitTask(prepareConnection(&context), 30000));
        const auto connects = [&] { return node.connects(); };
        // Preparing the connection completes even with a refused token, so the refusal is looked
        // for in the internet state, which is reached some time later.
        if (tokenRefused) {
            QVERIFY(QTest::qWaitFor(
                [&] { return context.internetState() == InternetState::Failed; }, 15000));
            QVERIFY(!context.isConnectedAndVerified());
            // No request at the target shows that the test did not get around the refusing node by
            // a direct route.
            QVERIFY(target.requestsTo(QString::fromLatin1(test::kInternetTestPath)).isEmpty());
            // Without this check the loop below would pass on an empty list. Status 407 is HTTP's
            // "proxy authentication required".
            QVERIFY(!connects().empty());
            for (const auto& record : connects())
                QCOMPARE(record.status, 407);
            QVERIFY(awaitTask(context.disconnect()));
            return;
        }
        QVERIFY(context.isTunneled());
        QVERIFY(QTest::qWaitFor([&] { return context.internetState() == InternetState::Verified; },
                                15000));
        QVERIFY(context.isConnectedAndVerified());

        // The test address was reached through the node, not directly.
        QCOMPARE(target.requestsTo(QString::fromLatin1(test::kInternetTestPath)).size(), 1);
        QVERIFY(!connects().empty());
        QCOMPARE(connects().back().target, "127.0.0.1:" + std::to_string(target.httpPort()));
        QVERIFY(awaitTask(context.disconnect()));
    }

    // A site's answer that carries another proxy's error (a cache in front of the site) is the
    // site's answer, through the node: only the core's own member marks the local proxy's.
    void anotherProxysErrorIsTheSitesAnswer_data() {
        QTest::addColumn<QByteArray>("proxyStatus");
        QTest::newRow("another proxy") << QByteArray("edge-cache; error=connection_timeout");
        // Commas and semicolons inside a quoted string separate nothing, so this value is a single
        // member named edge-cache. Splitting at every comma or searching for the core's name would
        // wrongly find the core in it.
        QTest::newRow("the core's name only inside a quoted detail")
            << QByteArray(R"(edge-cache; error=dns_timeout; details="tesk-core; error=x, y")");
    }

    void anotherProxysErrorIsTheSitesAnswer() {
        QFETCH(QByteArray, proxyStatus);
        const TestNode::Options nodeOptions = aliceOnTheNode();
        TestNode node(nodeOptions);
        test::FakeService site(test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(site.start());
        test::FakeAnswer answer = test::FakeAnswer::text("The origin did not answer.\n", 504);
        answer.headers << qMakePair(QByteArray("Proxy-Status"), proxyStatus);
        site.answer(QStringLiteral("/page"), answer);

        ConnectionScope scope;
        QVERIFY(scope.bindWithTestNode(node, nodeOptions));
        auto& context = scope.context();
        QVERIFY(awaitTask(prepareConnection(&context), 30000));
        // Declared outside the try block so that the checks below can use it. An exception ends
        // the test in the handler, while an empty value fails the check after it.
        std::optional<AbsoluteFetchResult> fetched;
        try {
            fetched = awaitTask(fetchAbsoluteUrl(std::make_shared<ApiClient>(),
                                                 site.baseUrl() + QStringLiteral("/page"), true));
        } catch (const ApiException& error) {
            QFAIL(qPrintable(QStringLiteral("taken for no answer: ") + error.text()));
        }
        QVERIFY(fetched);
        QCOMPARE(fetched->response->statusCode, 504);
        QCOMPARE(site.requestsTo(QStringLiteral("/page")).size(), 1);
        QVERIFY(awaitTask(context.disconnect()));
    }

    // The watch hears from the core itself that the node went away under a running
    // connection, once, and that the state ends with the connection.
    void aNodeThatGoesAwayIsAnnouncedOnce() {
        const TestNode::Options nodeOptions = aliceOnTheNode();
        // Held by pointer so that the node can be destroyed in the middle of the test while the
        // connection stays up.
        auto node = std::make_unique<TestNode>(nodeOptions);
        OriginServer origin;
        const QString url = QString::fromStdString(origin.url("/hello"));

        ConnectionScope scope;
        QVERIFY(scope.bindWithTestNode(*node, nodeOptions));
        auto& context = scope.context();
        // The watch and the spy exist before the connection is prepared, so no announcement is
        // missed. Declared after the scope, they are also destroyed before the context the watch
        // refers to.
        NodeHealthWatch watch(context, 20ms);
        QSignalSpy changes(&watch, &NodeHealthWatch::nodeHealthChanged);
        QVERIFY(awaitTask(prepareConnection(&context), 30000));
        QVERIFY(watch.isWatching());
        // A working fetch first, so that the failure after the node is gone can be put down to its
        // absence.
        const auto working = fetchThroughProxy(url);
        QVERIFY(working.has_value());
        QCOMPARE(working->error, QNetworkReply::NoError);

        node.reset();
        const auto refused = fetchThroughProxy(url);
        // A value is still expected: the local proxy keeps running and answers by itself, with the
        // exact text compared below.
        QVERIFY(refused.has_value());
        QVERIFY(refused->error != QNetworkReply::NoError);
        QCOMPARE(refused->body, QByteArray("The proxy could not reach the node.\n"));
        // The internet test's fetch takes the proxy's own answer for no answer at all.
        bool failed = false;
        // Only an ApiException sets the flag. A fetch that returns normally leaves it false and
        // fails the test.
        try {
            (void)awaitTask(fetchAbsoluteUrl(std::make_shared<ApiClient>(), url, true));
        } catch (const ApiException&) {
            failed = true;
        }
        QVERIFY(failed);
        // The count must be exactly 1. A second announcement arriving early would make this wait
        // run out and fail.
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 1; }, 15000));
        QCOMPARE(changes.at(0).at(0).toBool(), true);

        // Still gone: later failures and asks announce nothing new.
        QVERIFY(fetchThroughProxy(url).has_value());
        // A new announcement would follow the fetch within this.
        QTest::qWait(200);
        QCOMPARE(changes.count(), 1);

        // Disconnecting adds the second and last signal, so the whole sequence is true when the
        // node is lost, then false when the connection ends.
        QVERIFY(awaitTask(context.disconnect()));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        // The library still answers calls after the node is lost and the connection is closed.
        QVERIFY(awaitTask(getTunnelVersion(context)));
    }
};

TESK_TEST(RealCoreTest)
#include "tst_real_core.moc"
