// The C edge of the library. Nothing here may throw across it, and every function returns
// quickly: the network work happens on the loop thread.

#include "tesk_core.h"

#include "log.h"
#include "runtime.h"

#include <exception>
#include <string>
#include <string_view>

using tesk::core::Runtime;

namespace {

// A null from the C caller becomes an empty string, since building a std::string from null is
// undefined. The result owns its characters, so the caller's buffer is not needed after the copy.
std::string text(const char* value) {
    return value ? std::string(value) : std::string();
}

// Runs fn on the runtime and keeps exceptions from fn inside: they are logged under the exported
// function's name and go no further, because C callers cannot unwind them. Without a runtime fn is
// skipped, so a caller that wants a result must set its default beforehand.
template <class Fn> void guarded(const char* function, Fn fn) {
    try {
        if (Runtime* runtime = Runtime::instance())
            fn(*runtime);
    } catch (const std::exception& e) {
        tesk::core::logLine(std::string(function) + " failed: " + e.what());
    } catch (...) {
        tesk::core::logLine(std::string(function) + " failed");
    }
}

// The property keys of the node's health and of the proxy's port; their answers change, unlike
// the others.
constexpr std::string_view kNodeHealthKey = "NodeHealth";
constexpr std::string_view kProxyStatusKey = "ProxyStatus";

} // namespace

extern "C" {

TESK_CORE_API void TunnelInit(const char* app, const char* deviceName, const char* deviceBrand,
                              const char* deviceModel, const char* osVersion) {
    guarded("TunnelInit", [&](Runtime& runtime) {
        runtime.setClientIdentity(text(app), text(deviceName), text(deviceBrand), text(deviceModel),
                                  text(osVersion));
    });
}

TESK_CORE_API const char* TunnelProperty(const char* key) {
    // Every answer stays valid for the life of the library, so the returned text never dangles.
    const std::string_view name = key ? std::string_view(key) : std::string_view();
    // A null key was turned into an empty view above, so both get the empty answer.
    if (name.empty())
        return "";
    if (name == TESK_CORE_PROPERTY_KEY_SECURITY_VERSION)
        return TESK_CORE_PROPERTY_ANSWER_SECURITY_VERSION;
    if (name == TESK_CORE_PROPERTY_KEY_SIGN)
        return TESK_CORE_PROPERTY_ANSWER_SIGN;
    if (name == kNodeHealthKey) {
        // The empty default is what the caller gets when there is no runtime or nodeHealth throws;
        // the answer is never null on those paths.
        const char* answer = "";
        guarded("TunnelProperty", [&](Runtime& runtime) { answer = runtime.nodeHealth(); });
        return answer;
    }
    if (name == kProxyStatusKey) {
        const char* answer = "";
        guarded("TunnelProperty", [&](Runtime& runtime) { answer = runtime.proxyStatus(); });
        return answer;
    }
    return "";
}

TESK_CORE_API void TunnelOption(const char* name, const char* value) {
    // An option without a name is ignored before the runtime is asked for. A null value is still
    // passed on, as an empty string.
    if (!name || !*name)
        return;
    guarded("TunnelOption",
            [&](Runtime& runtime) { runtime.options().set(text(name), text(value)); });
}

TESK_CORE_API void ProxyNewLoopWithoutStatus(void) {
    guarded("ProxyNewLoopWithoutStatus", [](Runtime& runtime) { runtime.startLoop(); });
}

TESK_CORE_API void TunnelAndProxyNewLoopWithoutStatus(void) {
    guarded("TunnelAndProxyNewLoopWithoutStatus", [](Runtime& runtime) { runtime.startLoop(); });
}

// On and off lead to the same runtime call; of these switches, the proxy pair is the one that
// tells them apart.
TESK_CORE_API void TunnelOn(void) {
    guarded("TunnelOn", [](Runtime& runtime) { runtime.tunnelUnavailable(); });
}

TESK_CORE_API void TunnelOff(void) {
    guarded("TunnelOff", [](Runtime& runtime) { runtime.tunnelUnavailable(); });
}

TESK_CORE_API void ProxyOn(void) {
    guarded("ProxyOn", [](Runtime& runtime) { runtime.proxyOn(); });
}

TESK_CORE_API void ProxyOff(void) {
    guarded("ProxyOff", [](Runtime& runtime) { runtime.proxyOff(); });
}

TESK_CORE_API const char* GetDeviceID(void) {
    const char* id = "";
    // No copy is made here: the pointer leads into the string deviceId gives, which therefore has
    // to stay alive and unchanged while the caller uses it.
    guarded("GetDeviceID", [&](Runtime& runtime) { id = runtime.deviceId().c_str(); });
    return id;
}

TESK_CORE_API const char* TunnelVersion(void) {
    // The literals are joined at compile time, so this answer needs no runtime and stays valid.
    return "tesk-core " TESK_CORE_VERSION;
}

TESK_CORE_API void RepairNetwork(void) {
    guarded("RepairNetwork", [](Runtime& runtime) { runtime.repairNetwork(); });
}

} // extern "C"
