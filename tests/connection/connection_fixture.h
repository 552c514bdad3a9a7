#pragma once

// Shared by the binding and tunnel-operation tests: the recording stand-in library, and a
// scope that gives each test a fresh context, store, identity and hooks.

#include "connection/app_context.h"
#include "core/json.h"

#include "support/fake_service.h"
#include "support/memory_protected_store.h"
#include "support/recording_parts.h"
#include "support/test_node.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tesk::test::connection {

// The stand-in library at one path, opened for the functions only tests call. The binding
// opens the same file, so both see one state.
class FakeCore {
public:
    // The complete stand-in, and the one that lacks ProxyOn and everything after it.
    static FakeCore& complete();
    static FakeCore& partial();

    const QString& path() const { return path_; }
    bool loaded() const { return log_ != nullptr; }

    void reset() const;
    void set(const char* key, const QByteArray& value) const;
    // The calls so far, "Name(arguments)" each, oldest first.
    QStringList calls() const;
    // Only the calls whose name is one of `names`.
    QStringList callsOf(const QStringList& names) const;
    bool holding() const;
    void release() const;
    int threadCount() const;
    unsigned long long lastThread() const;

private:
    explicit FakeCore(QString path);

    QString path_;
    void (*reset_)() = nullptr;
    void (*set_)(const char*, const char*) = nullptr;
    const char* (*log_)() = nullptr;
    int (*holding_)() = nullptr;
    void (*release_)() = nullptr;
    int (*threadCount_)() = nullptr;
    unsigned long long (*lastThread_)() = nullptr;
};

// The std::hash of the calling thread's id, as the stand-in records it.
unsigned long long currentThreadHash();

// A fresh start for one test: registry, memory secure store, preferences, device identity
// (a Windows 10 machine that runs the proxy-only loop), app identity, hooks and build settings;
// all put back when it goes.
class ConnectionScope {
public:
    ConnectionScope();
    ~ConnectionScope();
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;

    AppContext& context() { return *context_; }
    MemoryProtectedStore& store() { return memory_.store(); }

    // Binds the context to the library at `path` with the native tunnel operations installed;
    // true when binding ended within the limit.
    // None binds the library beside the executable.
    bool bind(std::optional<QString> path, std::chrono::milliseconds readiness);

    // Binds the real core beside the executable with the TLS test node as the selected node, a
    // screen present, and the node's credentials as the session and the device identifier.
    // The readiness delay is short unless the caller wants the product's own.
    bool bindWithTestNode(const TestNode& node, const TestNode::Options& credentials,
                          std::chrono::milliseconds readiness = std::chrono::milliseconds(50));

    // Makes a screen present (or not) for the operations.
    void setScreen(bool present);
    void setSession(std::optional<QString> token, std::optional<QString> uid);
    void setSelectedNode(std::optional<Json> node);

private:
    MemoryStoreScope memory_;
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<FixedSession> session_;
    std::shared_ptr<FixedNodes> nodes_;
};

// A connection for the internet test: the recording stand-in library in system-tunnel mode (the
// test's fetches take the direct road to their addresses), a fake service over loopback for the
// test addresses, and the fetch limit shortened to 2 s, longer than the slowest answer a test
// gives. It goes down when it goes; the test ends its internet tests first (testsEnded).
class DirectTestConnection {
public:
    DirectTestConnection();
    ~DirectTestConnection();
    DirectTestConnection(const DirectTestConnection&) = delete;
    DirectTestConnection& operator=(const DirectTestConnection&) = delete;

    // True when the stand-in is bound and the service listens.
    bool start();
    AppContext& context() { return scope_.context(); }
    FakeService& service() { return *service_; }
    // Whether every internet test has ended within 10 s.
    bool testsEnded();

private:
    ConnectionScope scope_;
    std::unique_ptr<FakeService> service_;
};

// A port on loopback that was just free.
quint16 freeLoopbackPort();

// The one port of the process where the tunnel core's local proxy listens
// (TESK_CORE_PROXY_PORT): the environment's, else a free one, put into the environment before
// the first connect. 0 when none could be found.
quint16 processProxyPort();

// An HTTP client that goes through the local proxy at processProxyPort().
class LocalProxyClient {
public:
    LocalProxyClient();
    ~LocalProxyClient();

    quint16 port() const { return port_; }
    // Whether the proxy port takes a connection now.
    bool accepts() const;
    // The body of a GET through the proxy; none on an error or after a minute.
    std::optional<QByteArray> fetch(const QString& url);

private:
    quint16 port_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// What the connect flow does before the connection is on: session, node and routing options
// together, then connect.
QCoro::Task<> prepareConnection(AppContext* context);

// A node record as the nodes model writes it.
Json nodeRecord(const QString& ip, const QString& host, const QString& port,
                const QString& tlsMode = {}, const QString& dnsProtocol = {}, bool ipv6 = false);

} // namespace tesk::test::connection

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<tesk::Json>)
