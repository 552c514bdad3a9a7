#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace tesk {

class AppContext;

// What a network repair shows on the screen it was started from. The screen side provides it;
// every call comes on the main thread.
class RepairScreen {
public:
    virtual ~RepairScreen();
    // False once the screen has closed: results that arrive later change nothing there.
    virtual bool isAlive() const = 0;
    virtual void showProgress() = 0;
    virtual void closeProgress() = 0;
    virtual void showSuccess() = 0;
};

struct NetworkRepairTiming {
    // How long the system's network settings get after the library's repair (setting
    // "networkRepairSettleMs", 10 s).
    std::chrono::milliseconds settle{10000};
    // The retests of the chosen host: how many, and how far apart after a failed one.
    int retestAttempts = 10;
    std::chrono::milliseconds retestInterval{1000};

    static NetworkRepairTiming fromSettings();
};

// The network repair: the connection is stopped, the native library repairs the system's
// network settings, and the chosen API host is tested again until it answers (host discovery
// when it does not); a connection that was up comes back only once the host answered.
class NetworkRepair {
public:
    explicit NetworkRepair(std::shared_ptr<AppContext> context,
                           NetworkRepairTiming timing = NetworkRepairTiming::fromSettings());

    // Stops the connection (without notifying), runs the library's repair and gives the
    // settings their time. True when the tunnel was running at the start. Never throws.
    QCoro::Task<bool> runNativeRepair();
    // The whole repair with its progress and success dialogs on `screen`. Never throws.
    QCoro::Task<> repairNetwork(std::shared_ptr<RepairScreen> screen);

private:
    std::shared_ptr<AppContext> context_;
    NetworkRepairTiming timing_;
};

// The repair the composition root registered; a fresh one over the registered context where no
// root ran.
std::shared_ptr<NetworkRepair> networkRepair();

} // namespace tesk
