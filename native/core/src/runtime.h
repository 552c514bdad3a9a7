#pragma once

#include "options.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesk::core {

class ProxyServer;

// The library's process-wide state: the options, the loop and the proxy on it. The exported
// functions are thin wrappers around it: they hand work to the loop and wait for it briefly,
// never doing network work on the caller's thread.
//
// The loop is one io_context run by a few threads of the library's own (one per two cores,
// at most four): a burst of connections costs a TLS handshake each, and one thread alone
// made the proxy several times slower than a plain proxy hop.
class Runtime {
public:
    // nullptr once the process has begun to exit and the runtime is gone.
    static Runtime* instance();

    OptionStore& options() { return options_; }

    // Starts the loop thread; does nothing when it runs already.
    void startLoop();
    void proxyOn();
    void proxyOff();
    // Stops everything the library started and forgets its run-time state; options stay,
    // because the client pushes only options that changed.
    void repairNetwork();
    void tunnelUnavailable();

    void setClientIdentity(std::string app, std::string deviceName, std::string deviceBrand,
                           std::string deviceModel, std::string osVersion);
    const std::string& deviceId();

private:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void startLoopLocked();
    void runLoop();
    // Runs fn on the loop thread and waits for it, within a limit.
    template <class Fn> void runOnLoop(Fn fn);

    // Declared first so it is destroyed last: sockets of the proxy belong to it.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::unique_ptr<ProxyServer> proxy_; // on its strand only
    std::vector<std::thread> threads_;
    // Serialises the control calls (loop start, proxy on and off, repair) between callers.
    std::mutex controlMutex_;
    OptionStore options_;

    std::mutex identityMutex_;
    std::string app_, deviceName_, deviceBrand_, deviceModel_, osVersion_;
    std::once_flag deviceIdOnce_;
    std::string deviceId_;
    std::atomic<bool> tunnelNoticeGiven_{false};
};

} // namespace tesk::core
