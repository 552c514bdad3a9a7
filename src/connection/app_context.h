#pragma once

#include "core/async_lock.h"
#include "core/completer.h"
#include "core/connection_state.h"
#include "core/internet_test_settings.h"
#include "core/json.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tesk {

class AnalyticsService;
class AppContext;
class PreferenceStore;
class ServiceRegistry;

// A call through a native slot that was never bound, or a second binding of one.
class NativeSlotError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One bound function of the native tunnel library: written once, and an error to call unbound.
template <typename Signature> class NativeSlot;

template <typename R, typename... Args> class NativeSlot<R(Args...)> {
public:
    explicit NativeSlot(const char* name) : name_(name) {}

    void bind(std::function<R(Args...)> function) {
        if (function_)
            throw NativeSlotError(std::string(name_) + " is already bound");
        if (!function)
            throw NativeSlotError(std::string(name_) + " bound to nothing");
        function_ = std::move(function);
    }
    bool isBound() const { return bool(function_); }
    const char* name() const { return name_; }

    R operator()(Args... args) const {
        if (!function_)
            throw NativeSlotError(std::string(name_) + " is not bound");
        return function_(args...);
    }

private:
    const char* name_;
    std::function<R(Args...)> function_;
};

// The functions of the native tunnel library, bound once by the native binding. Strings cross
// as NUL-terminated UTF-8; a returned string's memory stays with the library.
struct NativeFunctions {
    NativeSlot<void(const char*, const char*, const char*, const char*, const char*)> TunnelInit{
        "TunnelInit"};
    NativeSlot<const char*(const char*)> TunnelProperty{"TunnelProperty"};
    NativeSlot<void(const char*, const char*)> TunnelOption{"TunnelOption"};
    NativeSlot<void()> ProxyNewLoopWithoutStatus{"ProxyNewLoopWithoutStatus"};
    NativeSlot<void()> TunnelAndProxyNewLoopWithoutStatus{"TunnelAndProxyNewLoopWithoutStatus"};
    NativeSlot<void()> TunnelOn{"TunnelOn"};
    NativeSlot<void()> TunnelOff{"TunnelOff"};
    NativeSlot<void()> ProxyOn{"ProxyOn"};
    NativeSlot<void()> ProxyOff{"ProxyOff"};
    NativeSlot<const char*()> GetDeviceID{"GetDeviceID"};
    NativeSlot<const char*()> TunnelVersion{"TunnelVersion"};
    NativeSlot<void()> RepairNetwork{"RepairNetwork"};
};

// The text a native function returned: its bytes up to the NUL, as UTF-8. A null pointer and
// malformed UTF-8 are errors (std::runtime_error).
QString fromNativeString(const char* text);

// How the running connection was started.
enum class ConnectMode { Proxy, Tunnel };

// Whether the running connection was seen to reach the internet; the numbers are what analytics
// and the log attributes record.
enum class InternetState { Failed = -1, Untested = 0, Verified = 1 };

// The bodies of the tunnel operations. Each runs with its operation's lock already held and
// completes when its work is done; the defaults do nothing. A body may queue and await an
// operation of a later lock (routing, then connection, then option), never one of its own or an
// earlier lock. A body that waits keeps no reference to the context across its waits: it holds
// a QPointer and checks it after each one.
class TunnelOperations {
public:
    virtual ~TunnelOperations();
    virtual QCoro::Task<> pushTunnelPropertiesLocked(AppContext& context);
    virtual QCoro::Task<> connectLocked(AppContext& context, bool reconnect);
    virtual QCoro::Task<> disconnectLocked(AppContext& context, bool notify);
    virtual QCoro::Task<> setTunnelOptionLocked(AppContext& context, QString name, QString value,
                                                std::optional<QString> previous);
    virtual QCoro::Task<> applyRoutingModeLocked(AppContext& context, bool restart);
    // `node` is the node record as JSON.
    virtual QCoro::Task<> applyNodeSettingsLocked(AppContext& context, std::optional<Json> node);
    // The internet test through the running connection; takes no lock and never throws.
    virtual QCoro::Task<> runInternetTest(AppContext& context, bool forced);
};

// The app-wide connection state: whether the tunnel runs, whether the internet through it is
// verified, the node settings, routing and DNS modes and options in force, and the native
// library's functions. Screens connect to changed() and rebuild what they show.
class AppContext : public ConnectionState {
    Q_OBJECT
public:
    using TextMap = QMap<QString, QString>;

    explicit AppContext(QObject* parent = nullptr);
    ~AppContext() override;

    // The services it reads, fetched on first use.
    std::shared_ptr<PreferenceStore> preferences();
    std::shared_ptr<AnalyticsService> analytics();

    // --- State -----------------------------------------------------------------------------

    bool isTunneled() const override { return tunneled_; }
    InternetState internetState() const { return internetState_; }

    // How the running connection was started; none when off.
    std::optional<ConnectMode> connectMode() const { return connectMode_; }
    void setConnectMode(std::optional<ConnectMode> mode) { connectMode_ = mode; }
    // The core's word on the running connection's node: it stopped answering. Set by whoever
    // watches the core; a change to failing announces nodeStoppedAnswering.
    bool nodeReportedFailing() const { return nodeReportedFailing_; }
    void setNodeReportedFailing(bool failing);
    // Whether the last connect failed because another program holds the local proxy's port.
    bool localProxyPortTaken() const { return localProxyPortTaken_; }
    void setLocalProxyPortTaken(bool taken) { localProxyPortTaken_ = taken; }
    // Read from the native library once.
    const QString& nativeSecurityVersion() const { return nativeSecurityVersion_; }
    void setNativeSecurityVersion(QString version) { nativeSecurityVersion_ = std::move(version); }
    const QString& nativeSign() const { return nativeSign_; }
    void setNativeSign(QString sign) { nativeSign_ = std::move(sign); }
    // Internet tests still running (the retries of the test). A change is announced on its own
    // (internetTestsInFlightChanged): the last test's end changes nothing else that is shown.
    int internetTestsInFlight() const { return internetTestsInFlight_; }
    void setInternetTestsInFlight(int count);
    // The fastest internet-test answer per node: nodeSettingsKey to {"host", "duration"}.
    const QHash<QString, Json>& probeResults() const { return probeResults_; }
    void setProbeResult(const QString& key, const Json& record) {
        probeResults_.insert(key, record);
    }
    // Last values pushed by pushTunnelProperties: "app", "token", "uid", "device", "version".
    const TextMap& pushedTunnelProperties() const { return pushedTunnelProperties_; }
    void setPushedTunnelProperties(TextMap properties) {
        pushedTunnelProperties_ = std::move(properties);
    }
    // The current node: "ip", "port", "hive", "dnsProtocol", "ipv6Enable".
    const TextMap& nodeSettings() const { return nodeSettings_; }
    void setNodeSettings(TextMap settings) { nodeSettings_ = std::move(settings); }
    void setNodeSetting(const QString& name, const QString& value) {
        nodeSettings_.insert(name, value);
    }
    // Last routing switch pushed ("on" or "off"), under "state".
    const TextMap& routingState() const { return routingState_; }
    void setRoutingSwitch(const QString& state) {
        routingState_.insert(QStringLiteral("state"), state);
    }
    // Last split-tunnel rules pushed, under "rules".
    const TextMap& splitRules() const { return splitRules_; }
    void setSplitRules(const QString& rules) { splitRules_.insert(QStringLiteral("rules"), rules); }
    // The TLS mode to push: the node's or the configured one.
    const QString& tlsMode() const { return tlsMode_; }
    void setTlsMode(QString mode) { tlsMode_ = std::move(mode); }
    // The TLS and DNS modes last pushed, each swapped for the one pushed now.
    std::optional<QString> exchangePushedTlsMode(const QString& mode) {
        return std::exchange(pushedTlsMode_, mode);
    }
    std::optional<QString> exchangePushedDnsMode(const QString& mode) {
        return std::exchange(pushedDnsMode_, mode);
    }
    bool hasPushedModes() const { return pushedTlsMode_ || pushedDnsMode_; }
    // The native library's functions.
    NativeFunctions& native() { return native_; }

    // Completed when the native binding has ended; the device identity waits on it.
    Completer<>& nativeBinding() override { return nativeBinding_; }
    // The readiness delay the binding creates; every option, on/off and repair call waits for
    // it. Before it exists, waiting passes at once.
    void setNativeReady(Completer<> ready) { nativeReady_ = std::move(ready); }
    bool hasNativeReady() const { return nativeReady_.has_value(); }
    QCoro::Task<> waitNativeReady();

    // Global routing (true) or split routing (false): the preference "globalMode", else global.
    bool isGlobalMode() override;
    // "hide" or "" (off): the preference "dnsMode", else "hide".
    QString dnsMode() override;

    // --- Getters ---------------------------------------------------------------------------

    // Tunneled; while a failed internet test disconnects, tunneled and verified.
    bool isConnected() const;
    bool isConnectedAndVerified() const;
    bool isConnectedButUnverified() const;
    // The node settings' "ip", "hive" and "port" joined with "|".
    QString nodeSettingsKey() const;
    // Split routing, or a machine that runs the proxy-only way (legacy Windows, a platform
    // without a system tunnel, arm64).
    bool prefersProxyMode();

    // --- Setters (none takes a lock) -------------------------------------------------------

    // A false value also resets the internet state to 0. Does not notify.
    void setTunneled(bool tunneled);
    // Does not notify.
    void setInternetState(InternetState state);
    // Stores the preference and notifies; callers follow it with applyRoutingMode.
    void setGlobalMode(bool global);
    // Stores the preference; no notification.
    void setDnsMode(const QString& mode);
    // The success of one internet-test request started at `startMs`: the first one while
    // tunneled and unverified verifies the connection and becomes the node's fastest result.
    Json recordTunnelProbe(const QString& host, std::function<void()> callback, qint64 startMs);
    // Keeps the fastest of one pass's answers (and the stored one) as the node's result.
    QCoro::Task<> keepFastestProbe(std::vector<Json> records);
    // Sets the tunneled flag when given, notifies when asked, and with `startTest` while
    // tunneled starts the internet test without waiting.
    void refreshConnectionState(std::optional<bool> tunneled = std::nullopt, bool startTest = false,
                                bool notify = false);
    // The native library's device identifier; none on any failure.
    QCoro::Task<std::optional<QString>> readCoreDeviceId();
    // The host's addresses of any family; an address stays itself, a failed lookup gives none.
    QCoro::Task<QStringList> resolveHostAddresses(QString host);

    void notifyListeners() { emit changed(); }

    // --- Locked tunnel operations ----------------------------------------------------------

    // The three locks nest only in this order: routing, connection, option.
    AsyncLock& routingLock() { return routingLock_; }
    AsyncLock& connectionLock() { return connectionLock_; }
    AsyncLock& optionLock() { return optionLock_; }

    QCoro::Task<> pushTunnelProperties();
    QCoro::Task<> connect(bool reconnect = false);
    QCoro::Task<> disconnect(bool notify = true);
    QCoro::Task<> setTunnelOption(QString name, QString value, std::optional<QString> previous);
    QCoro::Task<> applyRoutingMode(bool restart = false);
    QCoro::Task<> applyNodeSettings(std::optional<Json> node = std::nullopt);

    // The bodies the connection layer provides; none restores the ones that do nothing.
    void setTunnelOperations(std::shared_ptr<TunnelOperations> operations);
    TunnelOperations& tunnelOperations() { return *operations_; }

signals:
    void changed();
    // The core saw the node stop answering while the proxy runs.
    void nodeStoppedAnswering();
    // The count of internet tests in flight changed; emitted before the test that ended acts on
    // its result.
    void internetTestsInFlightChanged(int count);

private:
    bool analyticsRecords(const char* property);
    void publish(const char* property, const QString& value);

    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<AnalyticsService> analytics_;
    std::optional<ConnectMode> connectMode_;
    bool localProxyPortTaken_ = false;
    bool nodeReportedFailing_ = false;
    QString nativeSecurityVersion_;
    QString nativeSign_;
    int internetTestsInFlight_ = 0;
    QHash<QString, Json> probeResults_;
    TextMap pushedTunnelProperties_;
    TextMap nodeSettings_;
    TextMap routingState_;
    TextMap splitRules_;
    QString tlsMode_ = QStringLiteral("0");
    std::optional<QString> pushedTlsMode_;
    std::optional<QString> pushedDnsMode_;
    NativeFunctions native_;
    bool tunneled_ = false;
    InternetState internetState_ = InternetState::Untested;
    std::optional<bool> storedGlobalMode_;
    bool globalModeRead_ = false;
    bool globalMode_ = true;
    std::optional<QString> storedDnsMode_;
    bool dnsModeRead_ = false;
    QString dnsMode_ = QStringLiteral("hide");
    Completer<> nativeBinding_;
    std::optional<Completer<>> nativeReady_;
    AsyncLock routingLock_;
    AsyncLock connectionLock_;
    AsyncLock optionLock_;
    std::shared_ptr<TunnelOperations> operations_;
};

// Registers the context, and it as the connection state the layers below it read.
void registerAppContext(std::shared_ptr<AppContext> context, ServiceRegistry& services);
void registerAppContext(std::shared_ptr<AppContext> context);

} // namespace tesk
