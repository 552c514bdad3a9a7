#pragma once

#include "connection/app_context.h"
#include "connection/native_worker.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <type_traits>

namespace tesk {

// How long after the loop starts the library counts as ready: every property query, option
// push, on/off call and repair waits for it.
inline constexpr std::chrono::milliseconds kNativeReadinessDelay{5000};
std::chrono::milliseconds nativeReadinessDelay();

// The library file: the executable's folder and the platform's file name, unless a test named
// another absolute path.
QString nativeLibraryPath();

// What tests put in place of the defaults above; none keeps the default.
struct NativeBindingOverrides {
    // Tests shorten the readiness delay.
    std::optional<std::chrono::milliseconds> readinessDelay;
    std::optional<QString> libraryPath;
};
NativeBindingOverrides& nativeBindingOverrides();

// The text as the library takes it: its UTF-8 bytes and a terminating zero byte. The library
// copies its arguments, so the buffer only has to outlive the call, which callNative sees to.
QByteArray toNativeString(const QString& text);

namespace detail {
template <typename R> struct NativeResult { using type = R; };
// A returned string is read on the native thread, before the next call can replace it.
template <> struct NativeResult<const char*> { using type = QString; };
} // namespace detail

// Calls a bound function on the native thread, after every native call made before it, with
// `texts` (toNativeString buffers) as its arguments. A string result comes back read with
// fromNativeString. A slot that was never bound fails as an error of this call.
// (Not a coroutine itself: g++ 12 destroys a coroutine's parameter pack twice.)
template <typename R, typename... Args, typename... Texts>
QCoro::Task<typename detail::NativeResult<R>::type> callNative(const NativeSlot<R(Args...)>& slot,
                                                               Texts... texts) {
    static_assert(sizeof...(Args) == sizeof...(Texts), "one text per argument");
    static_assert((std::is_same_v<Texts, QByteArray> && ...), "arguments are native strings");
    // A copy, called on the native thread: the job may run after the context that holds the
    // slot has gone, and an empty slot throws there as the error of this call.
    return nativeWorker().run([bound = slot, texts...]() {
        if constexpr (std::is_same_v<R, const char*>)
            return fromNativeString(bound(texts.constData()...));
        else
            return bound(texts.constData()...);
    });
}

// Opens the library, binds its functions into the context in a fixed order, starts its loop,
// opens the readiness delay, takes the device identifier from the library when none is stored,
// starts the security-property queries and completes the context's binding signal. Never
// fails: an error is logged and binding stops where it stood, leaving the remaining slots
// empty.
QCoro::Task<> bindNativeLibrary(AppContext& context);

// Hands the client's identity to the library (not on arm64 machines). Errors are logged.
QCoro::Task<> initNativeTunnel(AppContext& context);

// After the readiness delay, the library's answer for a property key; none on any error.
QCoro::Task<std::optional<QString>> getTunnelProperty(AppContext& context, QString key);
// The library's version text, without waiting for readiness; none on any error.
QCoro::Task<std::optional<QString>> getTunnelVersion(AppContext& context);

// Asks the library for the security version and the sign when they are still empty; completes
// when the queries it started have ended. A failed query leaves its value empty.
QCoro::Task<> loadNativeSecurityProperties(AppContext& context);

// The library's property that tells how its node answers (tesk_core.h): "" while unknown,
// "ok", or "failing <n>" once connections through the node have stopped reaching it.
inline constexpr char kNodeHealthProperty[] = "NodeHealth";
// The library's property that tells whether its last ProxyOn got the port (tesk_core.h): "on",
// "failed: " and the reason when another program holds it, "" while off. A library that does
// not know it answers something else, and nothing is concluded from that.
inline constexpr char kProxyStatusProperty[] = "ProxyStatus";
inline constexpr char kProxyFailedMark[] = "failed";
inline constexpr std::chrono::milliseconds kNodeHealthPollInterval{2000};

// Follows the node's health while the connection is up: every interval it asks the library for
// kNodeHealthProperty on the native thread, in order with the other native calls, and
// announces when the answer turns to failing or back. It asks only while the context is
// tunneled; nothing of it waits across the asks, so nothing is left parked when it or the
// connection goes.
class NodeHealthWatch : public QObject {
    Q_OBJECT
public:
    explicit NodeHealthWatch(AppContext& context,
                             std::chrono::milliseconds interval = kNodeHealthPollInterval,
                             QObject* parent = nullptr);
    ~NodeHealthWatch() override;

    // The last announced state: the node of the running connection stopped answering.
    bool isFailing() const { return failing_; }
    // Asking the library, i.e. the context is tunneled.
    bool isWatching() const { return timer_.isActive(); }

signals:
    // Only on a change. When the connection goes down while failing, false follows: the state
    // belongs to the running connection.
    void nodeHealthChanged(bool failing);

private:
    void follow(bool tunneled);
    void ask();
    void take(std::optional<QString> answer);
    static QCoro::Task<> askLibrary(QPointer<NodeHealthWatch> watch, QPointer<AppContext> context);

    QPointer<AppContext> context_;
    QTimer timer_;
    bool asking_ = false;
    bool failing_ = false;
};

} // namespace tesk
