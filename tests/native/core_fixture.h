#pragma once

// Shared by the tunnel core tests: the library loaded once by its full path, curl as a real
// proxy client, raw exchanges for requests curl will not send, and the library host process
// for what needs a fresh process (start-up order, exit, logging).

#include "tesk_core.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace tesk::test {
class TestNode;
}

namespace tesk::test::native {

struct CoreLibrary {
    TunnelInitFn tunnelInit = nullptr;
    TunnelPropertyFn tunnelProperty = nullptr;
    TunnelOptionFn tunnelOption = nullptr;
    TunnelVoidFn proxyNewLoop = nullptr;
    TunnelVoidFn tunnelAndProxyNewLoop = nullptr;
    TunnelVoidFn tunnelOn = nullptr;
    TunnelVoidFn tunnelOff = nullptr;
    TunnelVoidFn proxyOn = nullptr;
    TunnelVoidFn proxyOff = nullptr;
    TunnelTextFn getDeviceId = nullptr;
    TunnelTextFn tunnelVersion = nullptr;
    TunnelVoidFn repairNetwork = nullptr;
    // Where this process's proxy listens (TESK_CORE_PROXY_PORT, set before the first ProxyOn).
    quint16 proxyPort = 0;

    void option(const char* name, const QByteArray& value) const {
        tunnelOption(name, value.constData());
    }
};

// The library, loaded on first use; nullptr (and error set) when it cannot be.
const CoreLibrary* core(QString* error = nullptr);

QString libraryPath();

// Pushes the options that make the proxy use node with the credentials it expects.
void useNode(const CoreLibrary& lib, const TestNode& node);
// The credentials every test node is set up to expect.
QByteArray nodeUid();
QByteArray nodeToken();
QByteArray nodeDevice();

quint16 freePort();

// A text value of the build settings (config/settings.json), e.g. ("nativeAnswers", "sign").
QByteArray buildSetting(const char* group, const char* name);

struct CurlResult {
    int exitCode = -1;
    QByteArray body;
    QByteArray errorText;
    int httpCode = 0;    // %{http_code}
    int connectCode = 0; // %{http_connect}: the proxy's answer to CONNECT
};

// curl with no configuration file and no proxy settings from the environment.
CurlResult curl(const QStringList& arguments, int timeoutMs = 120000);
// curl through the proxy at port.
CurlResult curlThrough(quint16 port, const QStringList& arguments, int timeoutMs = 120000);

// Connects to 127.0.0.1:port, sends request and returns everything read until the peer
// closes, or nullopt when no connection could be made.
std::optional<QByteArray> rawExchange(quint16 port, const QByteArray& request,
                                      int timeoutMs = 30000);

bool canConnect(const QString& address, quint16 port);

// The library host: a process that loads the library and runs commands from its stdin, one a
// line, answering "ok <command>" on stdout for each.
class LibraryHost {
public:
    explicit LibraryHost(quint16 proxyPort);
    ~LibraryHost();
    bool started() const { return started_; }
    // Runs one command and waits for its "ok".
    bool command(const QByteArray& line, int timeoutMs = 30000);
    // Sends "exit" and waits for the process to end; false when it did not end in time.
    bool exit(int timeoutMs = 60000);
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    QByteArray errorOutput();

private:
    QProcess process_;
    QByteArray stdout_;
    QByteArray stderr_;
    bool started_ = false;
};

// True when the text has a sanitizer report in it.
bool hasSanitizerReport(const QByteArray& text);

} // namespace tesk::test::native
