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

// A host name becomes its first address; an address, an empty text or a failed lookup stays.
QCoro::Task<QString> resolvedAddress(AppContext& context, QString ip) {
    if (ip.isEmpty())
        co_return ip;
    const QStringList addresses = co_await context.resolveHostAddresses(ip);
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
QCoro::Task<> pushNodeOptions(AppContext& context, OptionValues values, OptionValues previous) {
    for (const auto& [option, key] : kNodeOptions) {
        const QString name = QString::fromLatin1(key);
        const QString fallback =
            name == QLatin1String("dnsProtocol") ? QStringLiteral("tls") : QString();
        co_await context.setTunnelOption(QString::fromLatin1(option), values.value(name, fallback),
                                         previousOf(previous, name));
    }
}

// After the connect's own internet test: a tunnel still unverified is stopped when the test's
// failures disconnect.
QCoro::Task<> testAfterConnect(QPointer<AppContext> context) {
    if (!context)
        co_return;
    co_await context->tunnelOperations().runInternetTest(*context, true);
    if (context && context->isConnectedButUnverified() &&
        internetTestSettings().disconnectOnFailure)
        co_await context->disconnect();
}

} // namespace

NativeTunnelOperations::NativeTunnelOperations(std::shared_ptr<ApiClient> client)
    : internetTest_(std::move(client)) {}

QCoro::Task<> NativeTunnelOperations::runInternetTest(AppContext& context, bool forced) {
    co_await internetTest_.run(QPointer<AppContext>(&context), forced);
}

QCoro::Task<> NativeTunnelOperations::setTunnelOptionLocked(AppContext& context, QString name,
                                                            QString value,
                                                            std::optional<QString> previous) {
    co_await context.waitNativeReady();
    if (previous && *previous == value)
        co_return;
    try {
        co_await callNative(context.native.TunnelOption, toNativeString(name),
                            toNativeString(value));
    } catch (...) {
        logDebug(QStringLiteral("_tunnelOption: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<> NativeTunnelOperations::pushTunnelPropertiesLocked(AppContext& context) {
    const OptionValues previous = context.pushedTunnelProperties;
    if (hasScreen()) {
        const std::optional<SessionFacts> session = currentSession();
        OptionValues properties;
        properties.insert(QStringLiteral("app"), appGlobals().appWord());
        properties.insert(QStringLiteral("token"), session ? session->token : QString());
        properties.insert(QStringLiteral("uid"), session ? session->tunnelUid() : QString());
        properties.insert(QStringLiteral("device"), deviceIdentity().deviceId);
        properties.insert(QStringLiteral("version"), appGlobals().appVersion());
        context.pushedTunnelProperties = properties;
    }
    static constexpr std::array<std::pair<const char*, const char*>, 5> kOptions = {{
        {"App", "app"},
        {"Token", "token"},
        {"UID", "uid"},
        {"Device", "device"},
        {"Version", "version"},
    }};
    for (const auto& [option, key] : kOptions) {
        const QString name = QString::fromLatin1(key);
        co_await context.setTunnelOption(QString::fromLatin1(option),
                                         context.pushedTunnelProperties.value(name),
                                         previousOf(previous, name));
    }
}

QCoro::Task<> NativeTunnelOperations::connectLocked(AppContext& context, bool reconnect) {
    if (context.isTunneled())
        co_return;
    bool switchedOn = false;
    try {
        const QString tlsMode = context.tlsMode;
        const std::optional<QString> lastTls = std::exchange(context.pushedTlsMode, tlsMode);
        co_await context.setTunnelOption(QStringLiteral("TLSMode"), tlsMode, lastTls);
        const QString dnsMode = context.dnsMode();
        const std::optional<QString> lastDns = std::exchange(context.pushedDnsMode, dnsMode);
        co_await context.setTunnelOption(QStringLiteral("DNSMode"), dnsMode, lastDns);
        // The library checks the node's certificate against this file as well (test and demo
        // nodes have their own CA); it is read at each on call.
        const QString nodeCa = settings().text("nodeCaFile");
        if (!nodeCa.isEmpty()) {
            const std::optional<QString> lastCa = std::exchange(pushedNodeCa_, nodeCa);
            co_await context.setTunnelOption(QStringLiteral("NodeCA"), nodeCa, lastCa);
        }
        co_await context.waitNativeReady();
        if (context.prefersProxyMode()) {
            co_await callNative(context.native.ProxyOn);
            context.connectMode = ConnectMode::Proxy;
        } else {
            co_await callNative(context.native.TunnelOn);
            context.connectMode = ConnectMode::Tunnel;
        }
        switchedOn = true;
    } catch (...) {
        logDebug(QStringLiteral("_tunnelOn: ") + describeError(std::current_exception()));
    }
    // Nothing runs after a failed on call: the flag stays off, so the connection reads as
    // failed rather than connected.
    if (!switchedOn)
        co_return;

    QPointer<AppContext> guard(&context);
    context.refreshConnectionState(true);
    for (int attempt = 0; attempt < kConnectionCheckAttempts && !context.isTunneled(); ++attempt) {
        co_await sleepFor(kConnectionCheckInterval);
        if (!guard)
            co_return;
        context.refreshConnectionState(true);
    }
    if (context.isTunneled()) {
        if (reconnect)
            context.setInternetState(InternetState::Verified);
        context.notifyListeners();
    }
    detach(testAfterConnect(guard));
}

QCoro::Task<> NativeTunnelOperations::disconnectLocked(AppContext& context, bool notify) {
    if (!context.isTunneled())
        co_return;
    QPointer<AppContext> guard(&context);
    try {
        co_await context.waitNativeReady();
        if (!guard)
            co_return;
        const bool proxy = context.connectMode ? *context.connectMode == ConnectMode::Proxy
                                               : context.prefersProxyMode();
        if (proxy)
            co_await callNative(context.native.ProxyOff);
        else
            co_await callNative(context.native.TunnelOff);
        if (!guard)
            co_return;
        context.connectMode.reset();
    } catch (...) {
        logDebug(QStringLiteral("_tunnelOff: ") + describeError(std::current_exception()));
    }
    if (!guard)
        co_return;
    context.refreshConnectionState(false);
    for (int attempt = 0; attempt < kConnectionCheckAttempts && context.isTunneled(); ++attempt) {
        co_await sleepFor(kConnectionCheckInterval);
        if (!guard)
            co_return;
        context.refreshConnectionState(false);
    }
    if (notify)
        context.notifyListeners();
}

QCoro::Task<> NativeTunnelOperations::applyRoutingModeLocked(AppContext& context, bool restart) {
    const QString wanted = context.isGlobalMode() ? QStringLiteral("on") : QStringLiteral("off");
    bool stopped = false;
    if (restart && context.routingState.value(QStringLiteral("state")) != wanted &&
        context.isTunneled()) {
        stopped = true;
        // Queued on the connection lock ahead of the write below; never awaited here.
        detach(context.disconnect(false));
    }
    {
        auto guard = co_await context.connectionLock().acquire();
        co_await writeRoutingOptions(context);
    }
    if (stopped)
        co_await context.connect(true);
}

QCoro::Task<> NativeTunnelOperations::writeRoutingOptions(AppContext& context) {
    const bool global = context.isGlobalMode();
    const OptionValues previous = context.routingState;
    const QString state = global ? QStringLiteral("on") : QStringLiteral("off");
    context.routingState.insert(QStringLiteral("state"), state);
    co_await context.setTunnelOption(QStringLiteral("ForceRouting"), state,
                                     previousOf(previous, QStringLiteral("state")));
    if (!global)
        co_await pushSplitTunnelRules(context);
}

QCoro::Task<> NativeTunnelOperations::pushSplitTunnelRules(AppContext& context) {
    const OptionValues previous = context.splitRules;
    const QString rules = remoteText("split_tunnel_rules");
    context.splitRules.insert(QStringLiteral("rules"), rules);
    co_await context.setTunnelOption(QStringLiteral("DomainRules"), rules,
                                     previousOf(previous, QStringLiteral("rules")));
}

QCoro::Task<> NativeTunnelOperations::applyNodeSettingsLocked(AppContext& context,
                                                              std::optional<Json> node) {
    const bool wasTunneled = context.isTunneled();
    if (wasTunneled)
        detach(context.disconnect(false));
    {
        auto guard = co_await context.connectionLock().acquire();
        co_await writeNodeOptions(context, node);
    }
    if (wasTunneled)
        co_await context.connect(true);
}

QCoro::Task<> NativeTunnelOperations::writeNodeOptions(AppContext& context,
                                                       std::optional<Json> node) {
    // What went out last, so only changed values are pushed.
    OptionValues previous = context.nodeSettings;
    // The selection's values, read while the screen tree (and so the nodes model) is up.
    if (hasScreen()) {
        const auto nodes = registry().get<NodeListAccess>();
        const std::optional<Json> selected = nodes ? nodes->selectedNode() : std::nullopt;
        context.nodeSettings = nodeValues(selected);
        context.tlsMode = tlsModeOf(selected);
    }
    // A node given for the moment goes out first, with its host resolved.
    if (node) {
        OptionValues given = nodeValues(node);
        given.insert(QStringLiteral("ip"),
                     co_await resolvedAddress(context, given.value(QStringLiteral("ip"))));
        co_await pushNodeOptions(context, given, previous);
        previous = given;
    }
    // The selection's host resolved to an address.
    const QString ip = context.nodeSettings.value(QStringLiteral("ip"));
    if (!ip.isEmpty())
        context.nodeSettings.insert(QStringLiteral("ip"), co_await resolvedAddress(context, ip));
    // Then the selection's own values again.
    co_await pushNodeOptions(context, context.nodeSettings, previous);
}

void installTunnelOperations(AppContext& context, std::shared_ptr<ApiClient> client) {
    if (!client)
        client = registry().get<ApiClient>();
    if (!client)
        client = std::make_shared<ApiClient>();
    context.setTunnelOperations(std::make_shared<NativeTunnelOperations>(std::move(client)));
}

} // namespace tesk
