#pragma once

#include "connection/app_context.h"
#include "connection/internet_test.h"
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

// How long connect and disconnect wait for the tunnel flag they just set to read back.
inline constexpr std::chrono::milliseconds kConnectionCheckLimit{15000};

// What the tunnel operations keep between calls (the internet test, the node CA file pushed
// last). The running operations share it, so one that outlives its operations object still
// has it.
struct NativeTunnelState;

// The tunnel operations over the native library: option pushes that skip unchanged values,
// the local proxy (or the system tunnel) on and off, the routing and node options, and the
// internet test through the connection. Each hands the context on as a guard to a coroutine
// that checks it after every wait: a context destroyed meanwhile ends the operation.
class NativeTunnelOperations : public TunnelOperations {
public:
    // `client` carries the internet test's fetches.
    explicit NativeTunnelOperations(std::shared_ptr<ApiClient> client);
    ~NativeTunnelOperations() override;

    QCoro::Task<> pushTunnelPropertiesLocked(AppContext& context) override;
    QCoro::Task<> connectLocked(AppContext& context, bool reconnect) override;
    QCoro::Task<> disconnectLocked(AppContext& context, bool notify) override;
    QCoro::Task<> setTunnelOptionLocked(AppContext& context, QString name, QString value,
                                        std::optional<QString> previous) override;
    QCoro::Task<> applyRoutingModeLocked(AppContext& context, bool restart) override;
    QCoro::Task<> applyNodeSettingsLocked(AppContext& context, std::optional<Json> node) override;
    QCoro::Task<> runInternetTest(AppContext& context, bool forced) override;

private:
    std::shared_ptr<NativeTunnelState> state_;
};

// Installs the native tunnel operations into the context; without a client, the registry's
// (or, when none is registered, one of their own).
void installTunnelOperations(AppContext& context, std::shared_ptr<ApiClient> client = nullptr);

} // namespace tesk
