#include "core_fixture.h"

#include "support/test_node.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <dlfcn.h>

namespace tesk::test::native {

QString libraryPath() {
    return QStringLiteral(TESK_CORE_LIBRARY);
}

const CoreLibrary* core(QString* error) {
    static QString loadError;
    static const std::optional<CoreLibrary> library = []() -> std::optional<CoreLibrary> {
        // Before anything can switch the proxy on: this process's proxy gets a port of its
        // own, so tests never depend on the fixed port being free.
        CoreLibrary lib;
        lib.proxyPort = freePort();
        qputenv("TESK_CORE_PROXY_PORT", QByteArray::number(lib.proxyPort));
        // Never closed: the library stops its loop in an exit handler of its own.
        void* handle = dlopen(TESK_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loadError = QString::fromLocal8Bit(dlerror());
            return std::nullopt;
        }
        bool complete = true;
        const auto resolve = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            if (!slot) {
                loadError += QStringLiteral("missing %1; ").arg(QLatin1String(name));
                complete = false;
            }
        };
        resolve(lib.tunnelInit, "TunnelInit");
        resolve(lib.tunnelProperty, "TunnelProperty");
        resolve(lib.tunnelOption, "TunnelOption");
        resolve(lib.proxyNewLoop, "ProxyNewLoopWithoutStatus");
        resolve(lib.tunnelAndProxyNewLoop, "TunnelAndProxyNewLoopWithoutStatus");
        resolve(lib.tunnelOn, "TunnelOn");
        resolve(lib.tunnelOff, "TunnelOff");
        resolve(lib.proxyOn, "ProxyOn");
        resolve(lib.proxyOff, "ProxyOff");
        resolve(lib.getDeviceId, "GetDeviceID");
        resolve(lib.tunnelVersion, "TunnelVersion");
        resolve(lib.repairNetwork, "RepairNetwork");
        if (!complete)
            return std::nullopt;
        return lib;
    }();
    if (error)
        *error = loadError;
    return library ? &*library : nullptr;
}

QByteArray nodeUid() {
    return "alice.7";
}
QByteArray nodeToken() {
    return "t0ken-5ecret-9f3a";
}
QByteArray nodeDevice() {
    return "device-42";
}

void useNode(const CoreLibrary& lib, const TestNode& node) {
    lib.option("HiveIP", "127.0.0.1");
    lib.option("HivePort", QByteArray::number(node.port()));
    lib.option("Hive", "localhost");
    lib.option("NodeCA", QByteArray::fromStdString(node.caFile()));
    lib.option("UID", nodeUid());
    lib.option("Token", nodeToken());
    lib.option("Device", nodeDevice());
}

quint16 freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

QByteArray buildSetting(const char* group, const char* name) {
    QFile file(QStringLiteral(TESK_SETTINGS_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto settings = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!settings.contains(group) || !settings.at(group).contains(name))
        return {};
    return QByteArray::fromStdString(settings.at(group).at(name).get<std::string>());
}

CurlResult curl(const QStringList& arguments, int timeoutMs) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    static const QByteArray kMarker = "\n@@curl-write-out@@";
    QStringList all{QStringLiteral("-q"),
                    QStringLiteral("-sS"),
                    QStringLiteral("--max-time"),
                    QString::number(timeoutMs / 1000),
                    QStringLiteral("-w"),
                    QString::fromLatin1(kMarker) + QStringLiteral("%{http_code} %{http_connect}")};
    all += arguments;
    process.start(QStringLiteral("curl"), all);
    CurlResult result;
    if (!process.waitForStarted(30000))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs + 30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    QByteArray out = process.readAllStandardOutput();
    result.errorText = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const qsizetype at = out.lastIndexOf(kMarker);
    if (at >= 0) {
        const QList<QByteArray> codes = out.mid(at + kMarker.size()).split(' ');
        result.httpCode = codes.value(0).toInt();
        result.connectCode = codes.value(1).toInt();
        out.truncate(at);
    }
    result.body = out;
    return result;
}

CurlResult curlThrough(quint16 port, const QStringList& arguments, int timeoutMs) {
    QStringList all{QStringLiteral("-x"), QStringLiteral("http://127.0.0.1:%1").arg(port)};
    all += arguments;
    return curl(all, timeoutMs);
}

std::optional<QByteArray> rawExchange(quint16 port, const QByteArray& request, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(request);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        if (socket.waitForReadyRead(100) || socket.bytesAvailable() > 0)
            answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer;
}

bool canConnect(const QString& address, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), port);
    return socket.waitForConnected(10000);
}

LibraryHost::LibraryHost(quint16 proxyPort) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESK_CORE_PROXY_PORT"), QString::number(proxyPort));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral(TESK_NATIVE_HOST), {libraryPath()});
    started_ = process_.waitForStarted(30000);
}

LibraryHost::~LibraryHost() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

bool LibraryHost::command(const QByteArray& line, int timeoutMs) {
    const QByteArray expected = "ok " + line.split(' ').value(0) + "\n";
    process_.write(line + "\n");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        stdout_ += process_.readAllStandardOutput();
        stderr_ += process_.readAllStandardError();
        const qsizetype at = stdout_.indexOf(expected);
        if (at >= 0) {
            stdout_.remove(0, at + expected.size());
            return true;
        }
        if (process_.state() == QProcess::NotRunning)
            return false;
        process_.waitForReadyRead(100);
    }
    return false;
}

bool LibraryHost::exit(int timeoutMs) {
    process_.write("exit\n");
    process_.closeWriteChannel();
    const bool ended = process_.waitForFinished(timeoutMs);
    stdout_ += process_.readAllStandardOutput();
    stderr_ += process_.readAllStandardError();
    return ended;
}

QByteArray LibraryHost::errorOutput() {
    stderr_ += process_.readAllStandardError();
    return stderr_;
}

bool hasSanitizerReport(const QByteArray& text) {
    return text.contains("AddressSanitizer") || text.contains("LeakSanitizer") ||
           text.contains("runtime error:") || text.contains("UndefinedBehaviorSanitizer");
}

} // namespace tesk::test::native
