#pragma once

// Shared by the tunnel core tests: the library loaded once by its full path, curl as a real
// proxy client, raw exchanges for requests curl will not send, and the library host process
// for what needs a fresh process (start-up order, exit, logging).

#include "tesk_core.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;

namespace tesk::test {
class OriginServer;
class TestNode;
struct PemPair;
} // namespace tesk::test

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

// A port on 127.0.0.1 that nothing listens on, kept for this process alone until it ends.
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

// A large transfer through the proxy at port, checked whole: a download of size bytes of
// OriginServer::payload from server, or an upload of as many to its /echo (through a file in
// scratchDir). Empty when it arrived intact, else what went wrong.
QString transferThrough(quint16 port, const OriginServer& server, bool upload, int size,
                        const QString& scratchDir);

// count curl processes started at once through the proxy at port, each fetching path: every
// other one by CONNECT and TLS from secure, the others in absolute form from plain.
std::vector<std::unique_ptr<QProcess>> curlsAtOnce(quint16 port, int count,
                                                   const OriginServer& plain,
                                                   const OriginServer& secure,
                                                   const std::string& path);

// Opens a CONNECT tunnel through the proxy at port to 127.0.0.1:originPort and leaves it open;
// true when the proxy answered 200.
bool openTunnelThrough(QTcpSocket& socket, quint16 port, quint16 originPort);

// Connects to 127.0.0.1:port, sends request and returns everything read until the peer
// closes, or nullopt when no connection could be made.
std::optional<QByteArray> rawExchange(quint16 port, const QByteArray& request,
                                      int timeoutMs = 30000);

// Like rawExchange, but the request is followed by the end of the sending side (a half-close)
// while the answer is read.
std::optional<QByteArray> halfClosedExchange(quint16 port, const QByteArray& request,
                                             int timeoutMs = 30000);

bool canConnect(const QString& address, quint16 port);

// The library host: a process that loads the library and runs commands from its stdin, one a
// line, answering "ok <command>" on stdout for each.
class LibraryHost {
public:
    // extraEnvironment: NAME=VALUE entries added to the process's environment; with
    // descriptorLimit, the process starts with that soft and hard limit of open descriptors.
    explicit LibraryHost(quint16 proxyPort, const QStringList& extraEnvironment = {},
                         int descriptorLimit = 0);
    ~LibraryHost();
    bool started() const { return started_; }
    // Runs one command and waits for its "ok".
    bool command(const QByteArray& line, int timeoutMs = 30000);
    // What the last command printed before its "ok" (a property's answer, for one).
    const QByteArray& lastOutput() const { return lastOutput_; }
    // Sends "exit" and waits for the process to end; false when it did not end in time.
    bool exit(int timeoutMs = 60000);
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    QByteArray errorOutput();

private:
    QProcess process_;
    QByteArray stdout_;
    QByteArray stderr_;
    QByteArray lastOutput_;
    bool started_ = false;
};

// A node's stand-in on 127.0.0.1 for what the test node never does: going away and coming
// back, or keeping silent. Asio on a thread of its own, so it serves while a test waits for
// curl.
class NodeStandIn {
public:
    enum class Mode {
        Relay,          // every connection relayed to the real node at relayPort
        Gone,           // every connection closed at once
        Silent,         // connections accepted and never answered
        SilentAfterTls, // TLS completed with the given certificate, then never answered
    };

    NodeStandIn(Mode mode, quint16 relayPort = 0, const PemPair* certificate = nullptr);
    ~NodeStandIn();
    NodeStandIn(const NodeStandIn&) = delete;
    NodeStandIn& operator=(const NodeStandIn&) = delete;

    quint16 port() const;
    // For the connections accepted from now on.
    void setMode(Mode mode);
    // The next `count` connections are closed at once, whatever the mode.
    void dropNext(int count);
    // Closes every connection relayed so far, in the middle of whatever it carries: the node
    // as the proxy sees it goes away mid-stream.
    void cutAll();
    // The connections relayed so far carry nothing more, in either direction, and stay open:
    // the node as the proxy sees it falls silent without a word, as behind a dead network.
    void freezeAll();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A site on 127.0.0.1 that never takes a connection: its listening socket's queue is full, so
// a connection to it waits on its first packet until the one connecting gives up. A site
// behind the node that keeps the node from answering a tunnel.
class UnansweringSite {
public:
    UnansweringSite();
    ~UnansweringSite();
    UnansweringSite(const UnansweringSite&) = delete;
    UnansweringSite& operator=(const UnansweringSite&) = delete;
    quint16 port() const { return port_; }
    QByteArray authority() const { return "127.0.0.1:" + QByteArray::number(port_); }

private:
    int listener_ = -1;
    std::vector<int> queued_;
    quint16 port_ = 0;
};

// A proxy's answer of its own, checked whole: status line, plain-text body with its length,
// "Connection: close" and a Proxy-Status naming the proxy with `proxyStatus`. Empty when it
// is one, else what is wrong.
QString checkProxyAnswer(const QByteArray& answer, int status, const QByteArray& text,
                         const QByteArray& proxyStatus);

// True when the text has a sanitizer report in it.
bool hasSanitizerReport(const QByteArray& text);

} // namespace tesk::test::native
