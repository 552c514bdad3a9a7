#pragma once

#include "loop.h"
#include "node_health.h"
#include "node_tls.h"
#include "options.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace tesk::core {

class ProxyServer;

// The library's process-wide state: the options, the loop and the proxy on it. The exported
// functions are thin wrappers around it: they hand work to the loop and wait for it briefly,
// never doing network work on the caller's thread.
class Runtime {
public:
    // nullptr once the process has begun to exit and the runtime is gone.
    static Runtime* instance();

    OptionStore& options() { return options_; }

    // Starts the loop threads; does nothing when they run already.
    void startLoop();
    void proxyOn();
    void proxyOff();
    // Stops everything the library started and forgets its run-time state; options stay,
    // because the client pushes only options that changed.
    void repairNetwork();
    void tunnelUnavailable();

    // The running proxy's node as NodeHealth::text() tells it; "" while the proxy is off or
    // has no node. Any thread; the text stays valid for the life of the library, like the
    // library's other answers.
    const char* nodeHealth();
    // Whether the last ProxyOn got the proxy's port: "on" while it listens, "failed: " and the
    // reason when it could not (another program holds the port), "" while it is off. Any thread;
    // the text stays valid for the life of the library.
    const char* proxyStatus();

    void setClientIdentity(std::string app, std::string deviceName, std::string deviceBrand,
                           std::string deviceModel, std::string osVersion);
    const std::string& deviceId();

private:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs fn where the proxy server's state lives and waits for it, within a limit.
    template <class Fn> void runOnLoop(Fn fn);
    void setNodeHealth(std::shared_ptr<NodeHealth> health);
    void setProxyStatus(std::string status);

    // Declared first so it is destroyed last: the sockets of the proxy belong to it.
    Loop loop_;
    std::unique_ptr<ProxyServer> proxy_; // on the loop's home context only
    // Serialises the control calls (loop start, proxy on and off, repair) between callers.
    std::mutex controlMutex_;
    OptionStore options_;
    // For the whole process: ProxyOn after ProxyOff neither reads the trust store again nor
    // loses the node's tickets. Used under controlMutex_.
    NodeTls nodeTls_;
    // The current period's, read by TunnelProperty on the client's thread while the loop
    // threads report into it.
    std::mutex healthMutex_;
    std::shared_ptr<NodeHealth> health_;
    std::string proxyStatus_;
    // Every distinct answer given, kept once; NodeHealth caps its count and a failed listen has
    // few reasons, so the set stays small.
    std::unordered_set<std::string> answers_;

    std::mutex identityMutex_;
    std::string app_, deviceName_, deviceBrand_, deviceModel_, osVersion_;
    std::once_flag deviceIdOnce_;
    std::string deviceId_;
    std::atomic<bool> tunnelNoticeGiven_{false};
};

} // namespace tesk::core
