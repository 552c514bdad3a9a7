#include "runtime.h"

#include "descriptors.h"
#include "device_id.h"
#include "log.h"
#include "proxy_server.h"
#include "upstream.h"

#include <asio/post.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <string_view>

namespace tesk::core {
namespace {

constexpr std::uint16_t kDefaultProxyPort = 9876;
// A control call waits this long at most for the loop; the loop never blocks, so this only
// matters if something is badly wrong, and then the caller must still get its thread back.
constexpr auto kLoopCallLimit = std::chrono::seconds(10);
// An environment limit beyond ten minutes is a mistake, not a slow node.
constexpr long long kMaxLimitMs = 600000;

// Constant-initialised, so it is valid before and after the runtime itself.
std::atomic<bool> runtimeGone{false};

// A limit in milliseconds from the environment (tests shorten the node's limits), else
// fallback; read at each ProxyOn like the port.
std::chrono::milliseconds limitFromEnvironment(const char* name,
                                               std::chrono::milliseconds fallback) {
    const char* text = std::getenv(name);
    if (!text)
        return fallback;
    const std::string_view value(text);
    long long ms = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec != std::errc() || end != value.data() + value.size() || ms <= 0 || ms > kMaxLimitMs)
        return fallback;
    return std::chrono::milliseconds(ms);
}

NodeLimits nodeLimits() {
    NodeLimits limits;
    limits.connect = limitFromEnvironment("TESK_CORE_NODE_CONNECT_MS", NodeLimits::kConnect);
    limits.reply = limitFromEnvironment("TESK_CORE_NODE_REPLY_MS", NodeLimits::kReply);
    // A check never takes longer than the answer it stands in for.
    limits.check = std::min(limits.check, limits.reply);
    return limits;
}

std::uint16_t proxyPort() {
    // Tests move the proxy off the fixed port; it stays on the loopback address regardless.
    if (const char* text = std::getenv("TESK_CORE_PROXY_PORT")) {
        if (const std::uint16_t port = parsePort(text))
            return port;
    }
    return kDefaultProxyPort;
}

} // namespace

Runtime* Runtime::instance() {
    if (runtimeGone.load())
        return nullptr;
    static Runtime runtime;
    return &runtime;
}

Runtime::Runtime() : proxy_(std::make_unique<ProxyServer>(loop_)) {
    // OpenSSL cleans up in an exit handler. Initialising it here, before this object's own
    // exit handler is registered, makes that cleanup run after the loop threads have stopped.
    OPENSSL_init_ssl(0, nullptr);
    raiseDescriptorLimit();
}

Runtime::~Runtime() {
    runtimeGone = true;
    loop_.stop();
    // The loop has stopped: closing the proxy here races with nothing.
    proxy_.reset();
}

void Runtime::startLoop() {
    std::lock_guard lock(controlMutex_);
    loop_.start();
}

template <class Fn> void Runtime::runOnLoop(Fn fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    asio::post(loop_.home(), [fn = std::move(fn), done]() mutable {
        try {
            fn();
        } catch (const std::exception& e) {
            logLine(std::string("unexpected error on the loop: ") + e.what());
        }
        done->set_value();
    });
    if (finished.wait_for(kLoopCallLimit) != std::future_status::ready)
        logLine("the loop did not answer in time");
}

void Runtime::proxyOn() {
    std::lock_guard lock(controlMutex_);
    // Forgiving: a client that switches the proxy on before starting the loop still gets one.
    loop_.start();
    const ProxySettings settings = options_.proxySettings();
    std::shared_ptr<const Upstream> upstream = Upstream::create(settings, nodeTls_, nodeLimits());
    const std::uint16_t port = proxyPort();
    // A new period starts with nothing known about its node, nor, until the loop has tried, about
    // its port.
    setNodeHealth(nullptr);
    setProxyStatus({});
    runOnLoop([this, upstream = std::move(upstream), port]() mutable {
        const bool wasRunning = proxy_->running() && proxy_->port() == port;
        const bool hasNode = upstream->hasNode();
        std::shared_ptr<NodeHealth> health = upstream->sharedHealth();
        const std::error_code ec = proxy_->start(port, std::move(upstream));
        const std::string where = "127.0.0.1:" + std::to_string(port);
        if (ec) {
            logLine("the proxy could not listen on " + where + ": " + ec.message());
            setProxyStatus("failed: " + ec.message());
            return;
        }
        setProxyStatus("on");
        if (hasNode)
            setNodeHealth(std::move(health));
        if (!wasRunning)
            logLine("the proxy listens on " + where);
        if (!hasNode)
            logLine("no node is set: requests through the proxy are refused");
    });
}

void Runtime::proxyOff() {
    std::lock_guard lock(controlMutex_);
    setNodeHealth(nullptr);
    setProxyStatus({});
    if (!loop_.running())
        return;
    runOnLoop([this] {
        if (!proxy_->running())
            return;
        proxy_->stop();
        logLine("the proxy is off");
    });
}

void Runtime::repairNetwork() {
    std::lock_guard lock(controlMutex_);
    setNodeHealth(nullptr);
    setProxyStatus({});
    if (loop_.running()) {
        runOnLoop([this] { proxy_->stop(); });
    }
    tunnelNoticeGiven_ = false;
    logLine("network state reset: the proxy is off and its connections are closed");
}

const char* Runtime::nodeHealth() {
    std::lock_guard lock(healthMutex_);
    const std::string text = health_ ? health_->text() : std::string();
    return answers_.insert(text).first->c_str();
}

const char* Runtime::proxyStatus() {
    std::lock_guard lock(healthMutex_);
    return answers_.insert(proxyStatus_).first->c_str();
}

void Runtime::setProxyStatus(std::string status) {
    std::lock_guard lock(healthMutex_);
    proxyStatus_ = std::move(status);
}

void Runtime::setNodeHealth(std::shared_ptr<NodeHealth> health) {
    std::lock_guard lock(healthMutex_);
    health_ = std::move(health);
}

void Runtime::tunnelUnavailable() {
    if (!tunnelNoticeGiven_.exchange(true))
        logLine("the system tunnel is unavailable on this platform; only the proxy can be used");
}

void Runtime::setClientIdentity(std::string app, std::string deviceName, std::string deviceBrand,
                                std::string deviceModel, std::string osVersion) {
    std::lock_guard lock(identityMutex_);
    app_ = std::move(app);
    deviceName_ = std::move(deviceName);
    deviceBrand_ = std::move(deviceBrand);
    deviceModel_ = std::move(deviceModel);
    osVersion_ = std::move(osVersion);
}

const std::string& Runtime::deviceId() {
    std::call_once(deviceIdOnce_, [this] { deviceId_ = computeDeviceId(); });
    return deviceId_;
}

} // namespace tesk::core
