#include "connection/tunnel_operations.h"

#include "api/api_client.h"
#include "connection/native_binding.h"
#include "connection/node_list_access.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/session_source.h"
#include "core/settings.h"

#include <QPointer>

#include <array>
#include <utility>

namespace tesk {

struct NativeTunnelState {
    explicit NativeTunnelState(std::shared_ptr<ApiClient> client)
        : internetTest(std::move(client)) {}
    InternetTest internetTest;
    // The node CA file pushed last (the library reads it at each on call).
    std::optional<QString> pushedNodeCa;
};

namespace {

using OptionValues = AppContext::TextMap;

std::optional<QString> previousOf(const OptionValues& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

// A field of a record as text: "" when absent or null, numbers in their JSON form.
QString fieldText(const std::optional<Json>& record, const char* key) {
    if (!record || !record->is_object())
        return {};
    const auto it = record->find(key);
    if (it == record->end() || it->is_null())
        return {};
    return it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
}

bool fieldFlag(const std::optional<Json>& record, const char* key) {
    if (!record || !record->is_object())
        return false;
    const auto it = record->find(key);
    if (it == record->end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_string() && it->get<std::string>() == "true";
}

QString remoteText(const char* key) {
    return jsonString(appGlobals().remoteConfig, key);
}

// The node settings of a node record; with none, those of no node.
OptionValues nodeValues(const std::optional<Json>& node) {
    OptionValues values;
    values.insert(QStringLiteral("ip"), fieldText(node, "ip"));
    values.insert(QStringLiteral("port"), fieldText(node, "port"));
    values.insert(QStringLiteral("hive"), fieldText(node, "host"));
    const QString dnsProtocol = fieldText(node, "dns_protocol");
    values.insert(QStringLiteral("dnsProtocol"),
                  dnsProtocol.isEmpty() ? QStringLiteral("tls") : dnsProtocol);
    values.insert(QStringLiteral("ipv6Enable"),
                  fieldFlag(node, "ipv6_enable") ? QStringLiteral("on") : QStringLiteral("off"));
    return values;
}

QString tlsModeOf(const std::optional<Json>& node) {
    QString mode = fieldText(node, "tls_mode");
    if (mode.isEmpty())
        mode = remoteText("tls_mode");
    return mode.isEmpty() ? QStringLiteral("0") : mode;
}

using ContextGuard = QPointer<AppContext>;

// A host name becomes its first address; an address, an empty text or a failed lookup stays.
QCoro::Task<QString> resolvedAddress(ContextGuard context, QString ip) {
    if (ip.isEmpty() || !context)
        co_return ip;
    const QStringList addresses = co_await context->resolveHostAddresses(ip);
    co_return addresses.isEmpty() ? ip : addresses.first();
}

// The node options in the order the library takes them, each with its node-settings key.
constexpr std::array<std::pair<const char*, const char*>, 5> kNodeOptions = {{
    {"HiveIP", "ip"},
    {"Hive", "hive"},
    {"HivePort", "port"},
    {"DNSProtocol", "dnsProtocol"},
    {"IPv6", "ipv6Enable"},
}};

// A value the settings lack goes out as "" ("tls" for the DNS protocol).
QCoro::Task<> pushNodeOptions(ContextGuard context, OptionValues values, OptionValues previous) {
    for (const auto& [option, key] : kNodeOptions) {
        if (!context)
            co_return;
        const QString name = QString::fromLatin1(key);
        const QString fallback =
            name == QLatin1String("dnsProtocol") ? QStringLiteral("tls") : QString();
        co_await context->setTunnelOption(QString::fromLatin1(option), values.value(name, fallback),
                                          previousOf(previous, name));
    }
}

// After the connect's own internet test: a tunnel still unverified is stopped when the test's
// failures disconnect.
QCoro::Task<> testAfterConnect(ContextGuard context) {
    if (!context)
        co_return;
    co_await context->tunnelOperations().runInternetTest(*context, true);
    if (context && context->isConnectedButUnverified() &&
        internetTestSettings().disconnectOnFailure)
        co_await context->disconnect();
}

// Waits until the tunnel flag reads `wanted`; false at the limit or when the context is gone.
QCoro::Task<bool> tunnelFlagReads(ContextGuard context, bool wanted) {
    if (!context)
        co_return false;
    auto reads = [context, wanted] { return !context || context->isTunneled() == wanted; };
    co_await waitForCondition(context.data(), &AppContext::tunneledChanged, std::move(reads),
                              kConnectionCheckLimit);
    co_return context && context->isTunneled() == wanted;
}

QCoro::Task<> setOption(ContextGuard context, QString name, QString value,
                        std::optional<QString> previous) {
    if (!context)
        co_return;
    co_await context->waitNativeReady();
    if (!context || (previous && *previous == value))
        co_return;
    try {
        co_await callNative(context->native().TunnelOption, toNativeString(name),
                            toNativeString(value));
    } catch (...) {
        logDebug(QStringLiteral("_tunnelOption: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<> pushProperties(ContextGuard context) {
    if (!context)
        co_return;
    const OptionValues previous = context->pushedTunnelProperties();
    if (hasScreen()) {
        const std::optional<SessionFacts> session = currentSession();
        OptionValues properties;
        properties.insert(QStringLiteral("app"), appGlobals().appWord());
        properties.insert(QStringLiteral("token"), session ? session->token : QString());
        properties.insert(QStringLiteral("uid"), session ? session->tunnelUid() : QString());
        properties.insert(QStringLiteral("device"), deviceIdentity().deviceId);
        properties.insert(QStringLiteral("version"), appGlobals().appVersion());
        context->setPushedTunnelProperties(properties);
    }
    static constexpr std::array<std::pair<const char*, const char*>, 5> kOptions = {{
        {"App", "app"},
        {"Token", "token"},
        {"UID", "uid"},
        {"Device", "device"},
        {"Version", "version"},
    }};
    for (const auto& [option, key] : kOptions) {
        if (!context)
            co_return;
        const QString name = QString::fromLatin1(key);
        co_await context->setTunnelOption(QString::fromLatin1(option),
                                          context->pushedTunnelProperties().value(name),
                                          previousOf(previous, name));
    }
}

// ProxyOn has no result: a port held by another program shows only in the library's status.
// A connection read as up then would send the internet test, and the user's traffic, to
// whatever listens there. A library that cannot tell is taken at its word, as before.
QCoro::Task<bool> proxyCouldNotListen(ContextGuard context) {
    if (!context)
        co_return false;
    QString status;
    try {
        status = co_await callNative(context->native().TunnelProperty,
                                     toNativeString(QString::fromLatin1(kProxyStatusProperty)));
    } catch (...) {
        logDebug(QStringLiteral("_proxyStatus: ") + describeError(std::current_exception()));
        co_return false;
    }
    if (!status.startsWith(QLatin1String(kProxyFailedMark)))
        co_return false;
    logToFile(QStringLiteral("connect: the local proxy could not start (") + status +
              QStringLiteral("); another program may hold its port"));
    co_return true;
}

// The modes and the node CA file, then the proxy (or the system tunnel) on; true when the on
// call went through.
QCoro::Task<bool> switchOn(std::shared_ptr<NativeTunnelState> state, ContextGuard context) {
    const QString tlsMode = context->tlsMode();
    const std::optional<QString> lastTls = context->exchangePushedTlsMode(tlsMode);
    co_await context->setTunnelOption(QStringLiteral("TLSMode"), tlsMode, lastTls);
    if (!context)
        co_return false;
    const QString dnsMode = context->dnsMode();
    const std::optional<QString> lastDns = context->exchangePushedDnsMode(dnsMode);
    co_await context->setTunnelOption(QStringLiteral("DNSMode"), dnsMode, lastDns);
    if (!context)
        co_return false;
    // The library checks the node's certificate against this file as well (test and demo
    // nodes have their own CA); it is read at each on call.
    const QString nodeCa = settings().text("nodeCaFile");
    if (!nodeCa.isEmpty()) {
        const std::optional<QString> lastCa = std::exchange(state->pushedNodeCa, nodeCa);
        co_await context->setTunnelOption(QStringLiteral("NodeCA"), nodeCa, lastCa);
        if (!context)
            co_return false;
    }
    co_await context->waitNativeReady();
    if (!context)
        co_return false;
    const bool proxy = context->prefersProxyMode();
    context->setLocalProxyPortTaken(false);
    co_await callNative(proxy ? context->native().ProxyOn : context->native().TunnelOn);
    if (!context)
        co_return false;
    if (proxy && co_await proxyCouldNotListen(context)) {
        if (context)
            context->setLocalProxyPortTaken(true);
        co_return false;
    }
    if (!context)
        co_return false;
    context->setConnectMode(proxy ? ConnectMode::Proxy : ConnectMode::Tunnel);
    co_return true;
}

QCoro::Task<> connectWith(std::shared_ptr<NativeTunnelState> state, ContextGuard context,
                          bool reconnect) {
    if (!context || context->isTunneled())
        co_return;
    bool switchedOn = false;
    try {
        switchedOn = co_await switchOn(std::move(state), context);
    } catch (...) {
        logDebug(QStringLiteral("_tunnelOn: ") + describeError(std::current_exception()));
    }
    // Nothing runs after a failed on call: the flag stays off, so the connection reads as
    // failed rather than connected.
    if (!switchedOn || !context)
        co_return;

    context->refreshConnectionState(true);
    const bool tunneled = co_await tunnelFlagReads(context, true);
    if (!context)
        co_return;
    if (tunneled) {
        if (reconnect)
            context->setInternetState(InternetState::Verified);
        context->notifyListeners();
    }
    detach(testAfterConnect(context));
}

QCoro::Task<> disconnectWith(ContextGuard context, bool notify) {
    if (!context || !context->isTunneled())
        co_return;
    try {
        co_await context->waitNativeReady();
        if (!context)
            co_return;
        const bool proxy = context->connectMode() ? *context->connectMode() == ConnectMode::Proxy
                                                  : context->prefersProxyMode();
        co_await callNative(proxy ? context->native().ProxyOff : context->native().TunnelOff);
        if (!context)
            co_return;
        context->setConnectMode(std::nullopt);
    } catch (...) {
        logDebug(QStringLiteral("_tunnelOff: ") + describeError(std::current_exception()));
    }
    if (!context)
        co_return;
    context->refreshConnectionState(false);
    co_await tunnelFlagReads(context, false);
    if (context && notify)
        context->notifyListeners();
}

// Pushes ForceRouting for the routing mode, and in split routing the domain rules.
QCoro::Task<> writeRoutingOptions(ContextGuard context) {
    if (!context)
        co_return;
    const bool global = context->isGlobalMode();
    const OptionValues previous = context->routingState();
    const QString state = global ? QStringLiteral("on") : QStringLiteral("off");
    context->setRoutingSwitch(state);
    co_await context->setTunnelOption(QStringLiteral("ForceRouting"), state,
                                      previousOf(previous, QStringLiteral("state")));
    if (global || !context)
        co_return;
    const OptionValues previousRules = context->splitRules();
    const QString rules = remoteText("split_tunnel_rules");
    context->setSplitRules(rules);
    co_await context->setTunnelOption(QStringLiteral("DomainRules"), rules,
                                      previousOf(previousRules, QStringLiteral("rules")));
}

QCoro::Task<> applyRoutingMode(ContextGuard context, bool restart) {
    if (!context)
        co_return;
    const QString wanted = context->isGlobalMode() ? QStringLiteral("on") : QStringLiteral("off");
    bool stopped = false;
    if (restart && context->routingState().value(QStringLiteral("state")) != wanted &&
        context->isTunneled()) {
        stopped = true;
        // Queued on the connection lock ahead of the write below; never awaited here.
        detach(context->disconnect(false));
    }
    {
        auto lock = co_await context->connectionLock().acquire();
        co_await writeRoutingOptions(context);
    }
    if (stopped && context)
        co_await context->connect(true);
}

// Pushes the node options of the selection, or of `node` first for the moment before the
// selection's own values go out again.
QCoro::Task<> writeNodeOptions(ContextGuard context, std::optional<Json> node) {
    if (!context)
        co_return;
    // What went out last, so only changed values are pushed.
    OptionValues previous = context->nodeSettings();
    // The selection's values, read while the screen tree (and so the nodes model) is up.
    if (hasScreen()) {
        const auto nodes = registry().get<NodeListAccess>();
        const std::optional<Json> selected = nodes ? nodes->selectedNode() : std::nullopt;
        context->setNodeSettings(nodeValues(selected));
        context->setTlsMode(tlsModeOf(selected));
    }
    // A node given for the moment goes out first, with its host resolved.
    if (node) {
        OptionValues given = nodeValues(node);
        given.insert(QStringLiteral("ip"),
                     co_await resolvedAddress(context, given.value(QStringLiteral("ip"))));
        co_await pushNodeOptions(context, given, previous);
        previous = given;
        if (!context)
            co_return;
    }
    // The selection's host resolved to an address.
    const QString ip = context->nodeSettings().value(QStringLiteral("ip"));
    if (!ip.isEmpty()) {
        const QString address = co_await resolvedAddress(context, ip);
        if (!context)
            co_return;
        context->setNodeSetting(QStringLiteral("ip"), address);
    }
    // Then the selection's own values again.
    co_await pushNodeOptions(context, context->nodeSettings(), previous);
}

QCoro::Task<> applyNodeSettings(ContextGuard context, std::optional<Json> node) {
    if (!context)
        co_return;
    const bool wasTunneled = context->isTunneled();
    if (wasTunneled)
        detach(context->disconnect(false));
    {
        auto lock = co_await context->connectionLock().acquire();
        co_await writeNodeOptions(context, std::move(node));
    }
    if (wasTunneled && context)
        co_await context->connect(true);
}

QCoro::Task<> runTest(std::shared_ptr<NativeTunnelState> state, ContextGuard context, bool forced) {
    // The state stays alive while its test runs.
    co_await state->internetTest.run(std::move(context), forced);
}

} // namespace

NativeTunnelOperations::NativeTunnelOperations(std::shared_ptr<ApiClient> client)
    : state_(std::make_shared<NativeTunnelState>(std::move(client))) {}

NativeTunnelOperations::~NativeTunnelOperations() = default;

QCoro::Task<> NativeTunnelOperations::runInternetTest(AppContext& context, bool forced) {
    return runTest(state_, ContextGuard(&context), forced);
}

QCoro::Task<> NativeTunnelOperations::setTunnelOptionLocked(AppContext& context, QString name,
                                                            QString value,
                                                            std::optional<QString> previous) {
    return setOption(ContextGuard(&context), std::move(name), std::move(value),
                     std::move(previous));
}

QCoro::Task<> NativeTunnelOperations::pushTunnelPropertiesLocked(AppContext& context) {
    return pushProperties(ContextGuard(&context));
}

QCoro::Task<> NativeTunnelOperations::connectLocked(AppContext& context, bool reconnect) {
    return connectWith(state_, ContextGuard(&context), reconnect);
}

QCoro::Task<> NativeTunnelOperations::disconnectLocked(AppContext& context, bool notify) {
    return disconnectWith(ContextGuard(&context), notify);
}

QCoro::Task<> NativeTunnelOperations::applyRoutingModeLocked(AppContext& context, bool restart) {
    return applyRoutingMode(ContextGuard(&context), restart);
}

QCoro::Task<> NativeTunnelOperations::applyNodeSettingsLocked(AppContext& context,
                                                              std::optional<Json> node) {
    return applyNodeSettings(ContextGuard(&context), std::move(node));
}

void installTunnelOperations(AppContext& context, std::shared_ptr<ApiClient> client) {
    if (!client)
        client = registry().get<ApiClient>();
    if (!client)
        client = std::make_shared<ApiClient>();
    context.setTunnelOperations(std::make_shared<NativeTunnelOperations>(std::move(client)));
}

} // namespace tesk
