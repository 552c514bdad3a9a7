#include "connection/native_binding.h"

#include "connection/native_library.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/crypto.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/stored_keys.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace tesk {
namespace {

// The libraries opened by this process; kept so their functions stay valid for its life. Not in
// the registry: a reset of it would unload code the native thread may be running.
std::vector<std::shared_ptr<NativeLibrary>>& openedLibraries() {
    static std::vector<std::shared_ptr<NativeLibrary>> libraries;
    return libraries;
}

// Binds the library's function of the slot's name. A caller that cannot await (a plain call
// of the slot) is served on the native thread too, so the calls keep one order.
template <typename R, typename... Args>
void bindSlot(NativeSlot<R(Args...)>& slot, const NativeLibrary& library) {
    auto* function = library.resolve<R (*)(Args...)>(slot.name());
    slot.bind([function](Args... args) -> R {
        return nativeWorker().runBlocking([=] { return function(args...); });
    });
}

Completer<> readinessAfter(std::chrono::milliseconds delay) {
    Completer<> ready;
    // The core needs the whole delay before it serves; a coarse timer may end it 5 % early.
    QTimer::singleShot(delay, Qt::PreciseTimer, [ready]() mutable { ready.complete(); });
    return ready;
}

QString propertyKey(const char* name) {
    const Json& keys = settings().value("nativePropertyKeys");
    return jsonString(keys, name);
}

QCoro::Task<std::optional<QString>> queryProperty(QPointer<AppContext> context, QString key) {
    try {
        if (!context)
            co_return std::nullopt;
        co_await context->waitNativeReady();
        if (!context)
            co_return std::nullopt;
        co_return co_await callNative(context->native().TunnelProperty, toNativeString(key));
    } catch (...) {
        logDebug(QStringLiteral("_getTunnelVersion: ") + describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> loadProperty(QPointer<AppContext> context, QString key,
                           void (AppContext::*store)(QString)) {
    const std::optional<QString> answer = co_await queryProperty(context, key);
    if (context && answer)
        ((*context).*store)(*answer);
}

// Step 9: the library's identifier when none is stored; published either way.
QCoro::Task<> settleDeviceIdentifier(QPointer<AppContext> context) {
    std::optional<QString> stored = co_await secureRead(keys::deviceId);
    if (!context)
        co_return;
    if (!stored || stored->isEmpty()) {
        const std::optional<QString> fromLibrary = co_await context->readCoreDeviceId();
        if (!context)
            co_return;
        if (fromLibrary && !fromLibrary->isEmpty())
            deviceIdentity().deviceId = crypto::md5Hex(fromLibrary->toUtf8());
    }
    if (auto analytics = context->analytics())
        detach(analytics->setUserProperty(QStringLiteral("device"), deviceIdentity().deviceId));
}

} // namespace

NativeBindingOverrides& nativeBindingOverrides() {
    return registry().instance<NativeBindingOverrides>();
}

std::chrono::milliseconds nativeReadinessDelay() {
    return nativeBindingOverrides().readinessDelay.value_or(kNativeReadinessDelay);
}

QString nativeLibraryPath() {
    if (const auto& path = nativeBindingOverrides().libraryPath)
        return *path;
    return defaultNativeLibraryPath();
}

QByteArray toNativeString(const QString& text) {
    // QByteArray keeps a zero byte after its data, so constData() is the C string.
    return text.toUtf8();
}

namespace {

using ContextGuard = QPointer<AppContext>;

QCoro::Task<> initWith(ContextGuard context) {
    if (!context)
        co_return;
    try {
        const auto& identity = deviceIdentity();
        auto& globals = appGlobals();
        const QString app = globals.appWord().toLower();
        const QString deviceName = identity.deviceName.toLower();
        const QString deviceBrand = QStringLiteral("windows");
        const QString deviceModel = identity.coreDeviceModel.toLower();
        const QString osVersion = globals.osVersionText().toLower();
        // The library of ARM machines takes no identity.
        if (identity.arm64Machine)
            co_return;
        co_await callNative(context->native().TunnelInit, toNativeString(app),
                            toNativeString(deviceName), toNativeString(deviceBrand),
                            toNativeString(deviceModel), toNativeString(osVersion));
    } catch (...) {
        logDebug(QStringLiteral("_tunnelInit: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<> loadSecurityProperties(ContextGuard context) {
    if (!context)
        co_return;
    std::vector<QCoro::Task<>> queries;
    if (context->nativeSecurityVersion().isEmpty())
        queries.push_back(loadProperty(context, propertyKey("securityVersion"),
                                       &AppContext::setNativeSecurityVersion));
    if (context->nativeSign().isEmpty())
        queries.push_back(loadProperty(context, propertyKey("sign"), &AppContext::setNativeSign));
    co_await whenAll(std::move(queries));
}

QCoro::Task<> bindInto(ContextGuard context) {
    if (!context)
        co_return;
    const QString path = nativeLibraryPath();
    try {
        // The library stays loaded for the process: its functions are bound into the context.
        auto library = NativeLibrary::open(path);
        openedLibraries().push_back(library);
        // Initialisation and properties first: the loop needs the properties set.
        bindSlot(context->native().TunnelInit, *library);
        bindSlot(context->native().TunnelProperty, *library);
        co_await initWith(context);
        if (!context)
            co_return;
        auto& native = context->native();
        bindSlot(native.TunnelOption, *library);
        // The loop: proxy only where no system tunnel can run, else tunnel and proxy.
        if (deviceIdentity().usesProxyOnlyLoop()) {
            logDebug(QStringLiteral("Use proxy"));
            bindSlot(native.ProxyNewLoopWithoutStatus, *library);
            co_await callNative(native.ProxyNewLoopWithoutStatus);
        } else {
            logDebug(QStringLiteral("Use tunnel and proxy"));
            bindSlot(native.TunnelAndProxyNewLoopWithoutStatus, *library);
            bindSlot(native.TunnelOn, *library);
            bindSlot(native.TunnelOff, *library);
            co_await callNative(native.TunnelAndProxyNewLoopWithoutStatus);
        }
        if (!context)
            co_return;
        bindSlot(context->native().ProxyOn, *library);
        bindSlot(context->native().ProxyOff, *library);
        // Option, on/off and repair calls wait until the loop has had its time to start.
        context->setNativeReady(readinessAfter(nativeReadinessDelay()));
        bindSlot(context->native().GetDeviceID, *library);
        bindSlot(context->native().TunnelVersion, *library);
        bindSlot(context->native().RepairNetwork, *library);
    } catch (...) {
        logDebug(QStringLiteral("[native] init error ") + path + QStringLiteral(" -> ") +
                 describeError(std::current_exception()));
    }
    if (!context)
        co_return;

    // The device identifier the library reports may replace a first-start one.
    try {
        co_await settleDeviceIdentifier(context);
    } catch (...) {
        logDebug(QStringLiteral("device identifier: ") + describeError(std::current_exception()));
    }
    if (!context)
        co_return;

    detach(loadSecurityProperties(context));
    context->nativeBinding().complete();
}

QCoro::Task<std::optional<QString>> versionOf(ContextGuard context) {
    try {
        if (context)
            co_return co_await callNative(context->native().TunnelVersion);
    } catch (...) {
        logDebug(QStringLiteral("_getTunnelVersion: ") + describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace

// Each hands the context on as a guard that its coroutine checks after every wait.

QCoro::Task<> initNativeTunnel(AppContext& context) {
    return initWith(ContextGuard(&context));
}

QCoro::Task<> bindNativeLibrary(AppContext& context) {
    return bindInto(ContextGuard(&context));
}

QCoro::Task<std::optional<QString>> getTunnelProperty(AppContext& context, QString key) {
    return queryProperty(ContextGuard(&context), std::move(key));
}

QCoro::Task<std::optional<QString>> getTunnelVersion(AppContext& context) {
    return versionOf(ContextGuard(&context));
}

QCoro::Task<> loadNativeSecurityProperties(AppContext& context) {
    return loadSecurityProperties(ContextGuard(&context));
}

NodeHealthWatch::NodeHealthWatch(AppContext& context, std::chrono::milliseconds interval,
                                 QObject* parent)
    : QObject(parent), context_(&context) {
    timer_.setInterval(interval);
    timer_.callOnTimeout(this, &NodeHealthWatch::ask);
    connect(&context, &AppContext::tunneledChanged, this, &NodeHealthWatch::follow);
    follow(context.isTunneled());
}

NodeHealthWatch::~NodeHealthWatch() = default;

void NodeHealthWatch::follow(bool tunneled) {
    if (tunneled) {
        if (!timer_.isActive())
            timer_.start();
        return;
    }
    timer_.stop();
    if (std::exchange(failing_, false))
        emit nodeHealthChanged(false);
}

void NodeHealthWatch::ask() {
    // One question at a time: a library busy with a long call must not pile up polls.
    if (asking_ || !context_)
        return;
    asking_ = true;
    detach(askLibrary(QPointer<NodeHealthWatch>(this), context_));
}

QCoro::Task<> NodeHealthWatch::askLibrary(QPointer<NodeHealthWatch> watch,
                                          QPointer<AppContext> context) {
    std::optional<QString> answer;
    try {
        if (context)
            answer = co_await callNative(context->native().TunnelProperty,
                                         toNativeString(QString::fromLatin1(kNodeHealthProperty)));
    } catch (const WaitAbandoned&) {
        // The native thread went with the ending application; nothing to tell.
    } catch (...) {
        logDebug(QStringLiteral("node health: ") + describeError(std::current_exception()));
    }
    if (watch)
        watch->take(std::move(answer));
}

void NodeHealthWatch::take(std::optional<QString> answer) {
    asking_ = false;
    // An answer that arrives after the connection went down belongs to no connection.
    if (!answer || !timer_.isActive())
        return;
    const bool failing = answer->startsWith(QLatin1String("failing"));
    if (failing == failing_)
        return;
    failing_ = failing;
    emit nodeHealthChanged(failing);
}

} // namespace tesk
