#include "app/startup_steps.h"

#include "api/api_client.h"
#include "app/desktop_environment.h"
#include "app/main_window.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "connection/native_binding.h"
#include "connection/tunnel_operations.h"
#include "content/clipboard_attribution.h"
#include "content/remote_notifications.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/service_registry.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tesk {
namespace {

// The tunnel operations while the native library is not bound yet: each waits, with its lock
// held, until the binding has ended, and then runs the native body.
class HeldTunnelOperations : public TunnelOperations {
public:
    using Body = std::function<QCoro::Task<>(TunnelOperations&, AppContext&)>;

    explicit HeldTunnelOperations(std::shared_ptr<TunnelOperations> native)
        : native_(std::move(native)) {}

    const std::shared_ptr<TunnelOperations>& native() const { return native_; }
    void release() { bound_.complete(); }

    QCoro::Task<> pushTunnelPropertiesLocked(AppContext& context) override {
        return afterBinding(context, [](TunnelOperations& native, AppContext& c) {
            return native.pushTunnelPropertiesLocked(c);
        });
    }
    QCoro::Task<> connectLocked(AppContext& context, bool reconnect) override {
        return afterBinding(context, [reconnect](TunnelOperations& native, AppContext& c) {
            return native.connectLocked(c, reconnect);
        });
    }
    QCoro::Task<> disconnectLocked(AppContext& context, bool notify) override {
        return afterBinding(context, [notify](TunnelOperations& native, AppContext& c) {
            return native.disconnectLocked(c, notify);
        });
    }
    QCoro::Task<> setTunnelOptionLocked(AppContext& context, QString name, QString value,
                                        std::optional<QString> previous) override {
        return afterBinding(context,
                            [name, value, previous](TunnelOperations& native, AppContext& c) {
                                return native.setTunnelOptionLocked(c, name, value, previous);
                            });
    }
    QCoro::Task<> applyRoutingModeLocked(AppContext& context, bool restart) override {
        return afterBinding(context, [restart](TunnelOperations& native, AppContext& c) {
            return native.applyRoutingModeLocked(c, restart);
        });
    }
    QCoro::Task<> applyNodeSettingsLocked(AppContext& context, std::optional<Json> node) override {
        return afterBinding(context, [node](TunnelOperations& native, AppContext& c) {
            return native.applyNodeSettingsLocked(c, node);
        });
    }
    QCoro::Task<> runInternetTest(AppContext& context, bool forced) override {
        return afterBinding(context, [forced](TunnelOperations& native, AppContext& c) {
            return native.runInternetTest(c, forced);
        });
    }

private:
    // The caller holds these operations for as long as it waits (AppContext keeps its copy), so
    // the completer outlives the wait; a context gone meanwhile ends the operation.
    QCoro::Task<> afterBinding(AppContext& context, Body body) {
        const QPointer<AppContext> guard(&context);
        const std::shared_ptr<TunnelOperations> native = native_;
        co_await bound_;
        if (guard)
            co_await body(*native, *guard);
    }

    std::shared_ptr<TunnelOperations> native_;
    Completer<> bound_;
};

// The held operations of this process's context until its binding releases them.
struct HeldOperationsSlot {
    QPointer<AppContext> context;
    std::shared_ptr<HeldTunnelOperations> held;
};

HeldOperationsSlot& heldOperations() {
    return registry().instance<HeldOperationsSlot>();
}

std::shared_ptr<TunnelOperations> nativeTunnelOperations() {
    // A test may put its own in place of the native ones.
    if (auto registered = registry().get<TunnelOperations>())
        return registered;
    auto client = registry().get<ApiClient>();
    if (!client)
        client = std::make_shared<ApiClient>();
    return std::make_shared<NativeTunnelOperations>(std::move(client));
}

QCoro::Task<> bindThenRelease(QPointer<AppContext> context,
                              std::shared_ptr<HeldTunnelOperations> held) {
    co_await tesk::bindNativeLibrary(*context);
    if (context)
        context->setTunnelOperations(held->native());
    held->release();
}

} // namespace

void StartupProgress::begin() {
    windowShown_.emplace();
    identitySettled_.emplace();
    firstScreenShown_.emplace();
}

void StartupProgress::markFirstScreenShown() {
    if (firstScreenShown_)
        firstScreenShown_->complete();
}

QCoro::Task<> StartupProgress::firstScreenShown() {
    if (firstScreenShown_)
        co_await *firstScreenShown_;
}

void StartupProgress::markWindowShown() {
    if (windowShown_)
        windowShown_->complete();
}

void StartupProgress::markIdentitySettled() {
    if (identitySettled_)
        identitySettled_->complete();
}

// Awaited in place: when the registry goes meanwhile, the wait ends instead of staying parked.
QCoro::Task<> StartupProgress::windowShown() {
    if (windowShown_)
        co_await *windowShown_;
}

QCoro::Task<> StartupProgress::identitySettled() {
    if (identitySettled_)
        co_await *identitySettled_;
}

StartupProgress& startupProgress() {
    return registry().instance<StartupProgress>();
}

namespace startup {

QCoro::Task<> readClipboardAttribution() {
    co_await tesk::readClipboardAttribution();
}

QString attributionSource() {
    return clipboardAttributionValue(QStringLiteral("source")).value_or(QString());
}

QCoro::Task<> initDeviceIdentity() {
    co_await tesk::initDeviceIdentity();
}

void holdTunnelOperations(AppContext& context) {
    auto held = std::make_shared<HeldTunnelOperations>(nativeTunnelOperations());
    heldOperations() = HeldOperationsSlot{&context, held};
    context.setTunnelOperations(held);
}

// Not a coroutine itself: it hands the context to the task it returns and waits for nothing else.
QCoro::Task<> bindNativeLibrary(AppContext& context) {
    HeldOperationsSlot& slot = heldOperations();
    if (slot.held && slot.context == &context) {
        auto held = std::exchange(slot.held, nullptr);
        return bindThenRelease(QPointer<AppContext>(&context), std::move(held));
    }
    context.setTunnelOperations(nativeTunnelOperations());
    return tesk::bindNativeLibrary(context);
}

QCoro::Task<> refreshConnectionState(AppContext& context, bool tunneled, bool testInternet) {
    context.refreshConnectionState(tunneled, testInternet);
    return doneTask();
}

QCoro::Task<> ensureNotificationIcon() {
    co_await notificationCenter()->ensureNotificationIcon();
}

QCoro::Task<> registerUrlScheme(QString scheme, std::chrono::milliseconds limit) {
    // Writing the desktop's handler entry (a file synced to the disk, a process started) is
    // nothing the first screen needs: it waits for that screen, or for kUrlSchemeDelayLimit when
    // the launch stays on the start-up screen.
    co_await startupProgress().windowShown();
    co_await withTimeout(startupProgress().firstScreenShown(), kUrlSchemeDelayLimit);
    try {
        QCoro::Task<> registration = desktopEnvironment()->registerUrlScheme(
            scheme, QCoreApplication::applicationFilePath());
        // The registration goes on in the background when the limit wins; its late outcome is
        // not reported.
        if (!co_await withTimeout(std::move(registration), limit))
            throw std::runtime_error("rttl");
    } catch (...) {
        const QString text = QStringLiteral("registerUrlScheme ") + scheme + QStringLiteral(": ") +
                             describeError(std::current_exception());
        logToFile(text);
        logDebug(text);
    }
}

void setUpTray() {
    if (MainWindow* window = mainWindow())
        window->setUpShell(registry().get<AppContext>());
    wireTrayNotifications();
}

} // namespace startup
} // namespace tesk
