/*
 * Sets up a controlled connection environment for tests and drives it: a recording core library, a
 * context with fixed session and node, and a client for the local proxy. ConnectionScope resets
 * process-wide state, registers its parts and then builds the context; bind() sets the binding
 * overrides, installs the tunnel operations and waits for the library. DirectTestConnection puts a
 * fake service on top of such a scope. Much of the state is process-wide, so two scopes must not
 * be alive at once, and the destructors undo things in a set order.
 */
#include "connection_fixture.h"

#include "api/absolute_fetch.h"
#include "connection/native_binding.h"
#include "connection/tunnel_operations.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "support/process_state.h"

#include "support/await_task.h"
#include "support/reserved_port.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <functional>
#include <thread>

namespace tesk::test::connection {

FakeCore::FakeCore(QString path) : path_(std::move(path)) {
    // Never closed: the binding holds the same library for the life of the process.
    void* handle = dlopen(path_.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    // The function pointers stay null and loaded() answers false. The other calls use the pointers
    // unchecked, so loaded() has to be true before them.
    if (!handle)
        return;
    // The cast takes its type from the slot, so each member's declared signature must match the C
    // function of that name.
    const auto resolve = [handle](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    };
    resolve(reset_, "FakeCoreReset");
    resolve(set_, "FakeCoreSet");
    resolve(holding_, "FakeCoreHolding");
    resolve(release_, "FakeCoreRelease");
    resolve(threadCount_, "FakeCoreThreadCount");
    resolve(lastThread_, "FakeCoreLastThread");
    resolve(log_, "FakeCoreLog");
}

// Opened on the first call and kept until the process ends, so recorded calls carry over between
// tests unless reset() is called.
FakeCore& FakeCore::complete() {
    static FakeCore core(QStringLiteral(TESK_FAKE_CORE));
    return core;
}

FakeCore& FakeCore::partial() {
    static FakeCore core(QStringLiteral(TESK_FAKE_CORE_PARTIAL));
    return core;
}

void FakeCore::reset() const {
    reset_();
}

void FakeCore::set(const char* key, const QByteArray& value) const {
    set_(key, value.constData());
}

QStringList FakeCore::calls() const {
    // The log ends each call with a newline, which would leave an empty last part. The text is
    // copied here because the library rewrites its buffer on the next read.
    return QString::fromUtf8(log_()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList FakeCore::callsOf(const QStringList& names) const {
    QStringList kept;
    for (const QString& call : calls()) {
        // Compares the part before the first parenthesis: "TunnelOption(a=b)" is matched as
        // "TunnelOption".
        if (names.contains(call.section(u'(', 0, 0)))
            kept.push_back(call);
    }
    return kept;
}

bool FakeCore::holding() const {
    return holding_() != 0;
}

// Also drops the "hold" setting, so later calls of that function no longer wait.
void FakeCore::release() const {
    release_();
}

int FakeCore::threadCount() const {
    return threadCount_();
}

unsigned long long FakeCore::lastThread() const {
    return lastThread_();
}

unsigned long long currentThreadHash() {
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
}

// Process state is cleared first, so that what follows isn't wiped. The session and nodes are
// installed before the context is built and registered, and pointers to them are kept so a test
// can change them later.
ConnectionScope::ConnectionScope() {
    resetProcessState();
    memory_.install();
    registry().registerSingleton(
        std::make_shared<SecureStore>(memory_.shared(), appConfigServiceName()));
    registry().registerSingleton(std::make_shared<AnalyticsService>());
    appGlobals().setAppWord(QStringLiteral("Tesk"));
    appGlobals().setOsVersionText(QStringLiteral("\"Windows 10 Pro\" 10.0 (Build 19045)"));
    auto& identity = deviceIdentity();
    identity.deviceId = QStringLiteral("identity-from-start");
    identity.deviceName = QStringLiteral("DESK-7");
    identity.deviceModel = QStringLiteral("22H2");
    identity.coreDeviceModel = QStringLiteral("22H2");
    identity.setLegacyWindows(false);
    identity.proxyOnlyPlatform = true;
    pretendScreenUp(false);
    session_ = install<FixedSession>();
    nodes_ = install<FixedNodes>();
    context_ = std::make_shared<AppContext>();
    registerAppContext(context_);
}

// Loading the settings again drops what bindWithTestNode() laid over them. The scope lets go of
// its context before the process state is reset.
ConnectionScope::~ConnectionScope() {
    nativeBindingOverrides().libraryPath = std::nullopt;
    nativeBindingOverrides().readinessDelay = std::nullopt;
    Settings::load();
    context_.reset();
    resetProcessState();
}

DirectTestConnection::DirectTestConnection()
    : service_(std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false})) {
    // The scope has already been built, as it is declared first, and set this to true;
    // system-tunnel mode needs it false.
    deviceIdentity().proxyOnlyPlatform = false;
}

// Disconnects while the context and the service still exist, then puts the 60 s fetch limit back
// for later tests. The scope goes last, as a member.
DirectTestConnection::~DirectTestConnection() {
    awaitTask(context().disconnect(false));
    absoluteFetchLimit() = std::chrono::seconds(60);
    service_.reset();
}

bool DirectTestConnection::start() {
    absoluteFetchLimit() = std::chrono::milliseconds(2000);
    // The service is started only if the binding ended in time.
    return scope_.bind(FakeCore::complete().path(), std::chrono::milliseconds(10)) &&
           service_->start();
}

bool DirectTestConnection::testsEnded() {
    // qWaitFor keeps handling events while it waits, so the tests in flight can finish; it gives
    // false after 10 s.
    return QTest::qWaitFor([&] { return context().internetTestsInFlight() == 0; }, 10000);
}

bool ConnectionScope::bind(std::optional<QString> path, std::chrono::milliseconds readiness) {
    // Both overrides have to be set before the binding starts, because it is the binding that they
    // steer.
    nativeBindingOverrides().libraryPath = std::move(path);
    nativeBindingOverrides().readinessDelay = readiness;
    installTunnelOperations(*context_);
    return awaitTask(bindNativeLibrary(*context_), 30000);
}

bool ConnectionScope::bindWithTestNode(const TestNode& node, const TestNode::Options& credentials,
                                       std::chrono::milliseconds readiness) {
    // Laid over the settings before binding, so the test node's certificate authority is known
    // from the start.
    Settings::overlay(Json{{"nodeCaFile", node.caFile()}});
    if (!bind(std::nullopt, readiness))
        return false;
    setScreen(true);
    setSession(QString::fromStdString(credentials.token), QString::fromStdString(credentials.uid));
    // Set after the binding, so this value replaces any identifier present by then.
    deviceIdentity().deviceId = QString::fromStdString(credentials.device);
    setSelectedNode(nodeRecord(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                               QString::number(node.port())));
    return true;
}

void ConnectionScope::setScreen(bool present) {
    pretendScreenUp(present);
}

void ConnectionScope::setSession(std::optional<QString> token, std::optional<QString> uid) {
    // Only when both are none is there no session. If one is given, the other becomes an empty
    // string: no token with uid "u1" is still a session.
    if (!token && !uid) {
        session_->session.reset();
        return;
    }
    session_->session = SessionFacts{token.value_or(QString()), {}, uid.value_or(QString())};
}

void ConnectionScope::setSelectedNode(std::optional<Json> node) {
    nodes_->node = std::move(node);
}

quint16 freeLoopbackPort() {
    return test::reservedLoopbackPort();
}

quint16 processProxyPort() {
    // An unset or non-numeric variable reads as 0, which leads to the search below. The port found
    // is written back, so if the first call finds 40001, later calls return 40001 too.
    quint16 port = quint16(qEnvironmentVariableIntValue("TESK_CORE_PROXY_PORT"));
    if (port == 0) {
        port = freeLoopbackPort();
        if (port != 0)
            qputenv("TESK_CORE_PROXY_PORT", QByteArray::number(port));
    }
    return port;
}

LocalProxyClient::LocalProxyClient()
    : port_(processProxyPort()), network_(std::make_unique<QNetworkAccessManager>()) {
    network_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_));
}

LocalProxyClient::~LocalProxyClient() = default;

bool LocalProxyClient::accepts() const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port_);
    // Waits up to 10 s, but a refused connection ends the wait early. The socket closes on return.
    return socket.waitForConnected(10000);
}

std::optional<QByteArray> LocalProxyClient::fetch(const QString& url) {
    QNetworkReply* reply = network_->get(QNetworkRequest{QUrl(url)});
    // A loop that the reply itself ends, not a polling wait: the benchmarks time this fetch as
    // their baseline.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // A reply that has already finished won't signal again, and the loop would then run until the
    // 60 s timer.
    if (!reply->isFinished())
        loop.exec();
    // Noted before abort(), which finishes the reply as well and would hide the timeout.
    const bool ended = reply->isFinished();
    std::optional<QByteArray> body;
    if (ended && reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    if (!ended)
        reply->abort();
    // Left to the event loop, as a reply shouldn't be deleted directly while its signals may still
    // be in delivery.
    reply->deleteLater();
    return body;
}

QCoro::Task<> prepareConnection(AppContext* context) {
    std::vector<QCoro::Task<>> steps;
    steps.push_back(context->pushTunnelProperties());
    steps.push_back(context->applyNodeSettings());
    steps.push_back(context->applyRoutingMode());
    // The three steps may overlap, but connect() begins only after all of them have ended. The
    // context must outlive this task.
    co_await whenAll(std::move(steps));
    co_await context->connect();
}

Json nodeRecord(const QString& ip, const QString& host, const QString& port, const QString& tlsMode,
                const QString& dnsProtocol, bool ipv6) {
    Json node = {{"type", "regular"},   {"id", "n1"},      {"name", "Node 1"},
                 {"host", toStd(host)}, {"ip", toStd(ip)}, {"status_ip", toStd(ip)},
                 {"port", toStd(port)}};
    // An empty mode is written as a JSON null, so the key is present either way.
    node["tls_mode"] = tlsMode.isEmpty() ? Json() : Json(toStd(tlsMode));
    node["dns_protocol"] = dnsProtocol.isEmpty() ? Json() : Json(toStd(dnsProtocol));
    node["ipv6_enable"] = ipv6;
    return node;
}

} // namespace tesk::test::connection
