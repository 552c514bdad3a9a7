#include "runtime.h"

#include "device_id.h"
#include "log.h"
#include "proxy_server.h"
#include "upstream.h"

#include <asio/post.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace tesk::core {
namespace {

constexpr std::uint16_t kDefaultProxyPort = 9876;
// A control call waits this long at most for the loop; the loop never blocks, so this only
// matters if something is badly wrong, and then the caller must still get its thread back.
constexpr auto kLoopCallLimit = std::chrono::seconds(10);

// Constant-initialised, so it is valid before and after the runtime itself.
std::atomic<bool> runtimeGone{false};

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

Runtime::Runtime() : work_(asio::make_work_guard(io_)), proxy_(std::make_unique<ProxyServer>(io_)) {
    // OpenSSL cleans up in an exit handler. Initialising it here, before this object's own
    // exit handler is registered, makes that cleanup run after the loop thread has stopped.
    OPENSSL_init_ssl(0, nullptr);
}

Runtime::~Runtime() {
    runtimeGone = true;
    io_.stop();
    for (std::thread& thread : threads_) {
#if defined(_WIN32)
        // At process exit Windows has already ended the threads, and waiting for them here,
        // under the loader lock, could hang.
        thread.detach();
#else
        thread.join();
#endif
    }
    // The loop has stopped: closing the proxy here races with nothing.
    proxy_.reset();
}

void Runtime::startLoop() {
    std::lock_guard lock(controlMutex_);
    startLoopLocked();
}

void Runtime::startLoopLocked() {
    if (!threads_.empty())
        return;
    const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this] { runLoop(); });
}

void Runtime::runLoop() {
#if defined(__linux__)
    // Named, so the loop stands out in a profiler or a debugger.
    pthread_setname_np(pthread_self(), "tesk-core");
#endif
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            // A failed connection must not take the loop, and with it the proxy, down.
            logLine(std::string("unexpected error on the loop: ") + e.what());
        }
    }
}

template <class Fn> void Runtime::runOnLoop(Fn fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    asio::post(proxy_->executor(), [fn = std::move(fn), done]() mutable {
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
    startLoopLocked();
    const ProxySettings settings = options_.proxySettings();
    std::shared_ptr<const Upstream> upstream = Upstream::create(settings);
    const std::uint16_t port = proxyPort();
    runOnLoop([this, upstream = std::move(upstream), port]() mutable {
        const bool wasRunning = proxy_->running() && proxy_->port() == port;
        const bool hasNode = upstream->hasNode();
        const std::error_code ec = proxy_->start(port, std::move(upstream));
        const std::string where = "127.0.0.1:" + std::to_string(port);
        if (ec) {
            logLine("the proxy could not listen on " + where + ": " + ec.message());
            return;
        }
        if (!wasRunning)
            logLine("the proxy listens on " + where);
        if (!hasNode)
            logLine("no node is set: requests through the proxy are refused");
    });
}

void Runtime::proxyOff() {
    std::lock_guard lock(controlMutex_);
    if (threads_.empty())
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
    if (!threads_.empty()) {
        runOnLoop([this] { proxy_->stop(); });
    }
    tunnelNoticeGiven_ = false;
    logLine("network state reset: the proxy is off and its connections are closed");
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
