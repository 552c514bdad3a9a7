#pragma once

#include "connection/internet_test.h"
#include "core/app_context.h"
#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

// Where the local proxy serves while it is on; the internet test's requests go through it in
// proxy mode.
inline constexpr char kLocalProxyRule[] = "PROXY 127.0.0.1:9876";

// How often and how far apart connect and disconnect re-read the tunnel flag they just set.
inline constexpr int kConnectionCheckAttempts = 30;
inline constexpr std::chrono::milliseconds kConnectionCheckInterval{500};

// The tunnel operations over the native library: option pushes that skip unchanged values,
// the local proxy (or the system tunnel) on and off, the routing and node options, and the
// internet test through the connection.
class NativeTunnelOperations : public TunnelOperations {
public:
    // `client` carries the internet test's fetches.
    explicit NativeTunnelOperations(std::shared_ptr<ApiClient> client);

    QCoro::Task<> pushTunnelPropertiesLocked(AppContext& context) override;
    QCoro::Task<> connectLocked(AppContext& context, bool reconnect) override;
    QCoro::Task<> disconnectLocked(AppContext& context, bool notify) override;
    QCoro::Task<> setTunnelOptionLocked(AppContext& context, QString name, QString value,
                                        std::optional<QString> previous) override;
    QCoro::Task<> applyRoutingModeLocked(AppContext& context, bool restart) override;
    QCoro::Task<> applyNodeSettingsLocked(AppContext& context, std::optional<Json> node) override;
    QCoro::Task<> runInternetTest(AppContext& context, bool forced) override;

    // Each runs with the connection lock held by its caller.
    // Pushes ForceRouting for the routing mode, and in split routing the domain rules.
    virtual QCoro::Task<> writeRoutingOptions(AppContext& context);
    virtual QCoro::Task<> pushSplitTunnelRules(AppContext& context);
    // Pushes the node options of the selection, or of `node` for the moment before the
    // selection's own values go out again.
    virtual QCoro::Task<> writeNodeOptions(AppContext& context, std::optional<Json> node);

private:
    InternetTest internetTest_;
    // The node CA file pushed last (the library reads it at each on call).
    std::optional<QString> pushedNodeCa_;
};

// Installs the native tunnel operations into the context; without a client, the registry's
// (or, when none is registered, one of their own).
void installTunnelOperations(AppContext& context, std::shared_ptr<ApiClient> client = nullptr);

} // namespace tesk
