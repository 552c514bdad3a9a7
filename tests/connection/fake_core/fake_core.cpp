// A stand-in for the tunnel core library: the same C functions, each recording its call (name
// and arguments) into a log the tests read back through the extra FakeCore* functions. Built
// twice: complete, and without ProxyOn and everything after it (FAKE_CORE_WITHOUT_PROXY), as a
// library that lacks a function.

#include "tesk_core.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define FAKE_CORE_API extern "C" TESK_CORE_API

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<std::string> calls;
    std::set<std::thread::id> threads;
    unsigned long long lastThread = 0;
    std::map<std::string, std::string> config;
    bool holding = false;
    std::string logText;
    std::string answer;
};

State& state() {
    static State s;
    return s;
}

std::string text(const char* value) {
    return value ? std::string(value) : std::string("<null>");
}

std::string setting(const std::string& key, const std::string& fallback = {}) {
    auto& s = state();
    const auto it = s.config.find(key);
    return it == s.config.end() ? fallback : it->second;
}

void record(std::string call) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    const std::string name = call.substr(0, call.find('('));
    s.calls.push_back(std::move(call));
    s.threads.insert(std::this_thread::get_id());
    s.lastThread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // "hold" names a function that waits until the test releases it.
    if (setting("hold") == name) {
        s.holding = true;
        s.released.wait(lock, [&] { return !s.holding; });
    }
}

} // namespace

FAKE_CORE_API void TunnelInit(const char* app, const char* deviceName, const char* deviceBrand,
                              const char* deviceModel, const char* osVersion) {
    record("TunnelInit(" + text(app) + "," + text(deviceName) + "," + text(deviceBrand) + "," +
           text(deviceModel) + "," + text(osVersion) + ")");
}

FAKE_CORE_API const char* TunnelProperty(const char* key) {
    record("TunnelProperty(" + text(key) + ")");
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (setting("propertyNull") == "1")
        return nullptr;
    s.answer = setting("property." + text(key), "answer-" + text(key));
    return s.answer.c_str();
}

FAKE_CORE_API void TunnelOption(const char* name, const char* value) {
    record("TunnelOption(" + text(name) + "=" + text(value) + ")");
}

FAKE_CORE_API void ProxyNewLoopWithoutStatus(void) {
    record("ProxyNewLoopWithoutStatus()");
}

FAKE_CORE_API void TunnelAndProxyNewLoopWithoutStatus(void) {
    record("TunnelAndProxyNewLoopWithoutStatus()");
}

FAKE_CORE_API void TunnelOn(void) {
    record("TunnelOn()");
}

FAKE_CORE_API void TunnelOff(void) {
    record("TunnelOff()");
}

#ifndef FAKE_CORE_WITHOUT_PROXY

FAKE_CORE_API void ProxyOn(void) {
    record("ProxyOn()");
}

FAKE_CORE_API void ProxyOff(void) {
    record("ProxyOff()");
}

FAKE_CORE_API const char* GetDeviceID(void) {
    record("GetDeviceID()");
    static std::string id;
    std::lock_guard lock(state().mutex);
    id = setting("deviceId", "fake-machine-1");
    return id.c_str();
}

FAKE_CORE_API const char* TunnelVersion(void) {
    record("TunnelVersion()");
    return "fake-core 0.1";
}

FAKE_CORE_API void RepairNetwork(void) {
    record("RepairNetwork()");
}

#endif

// --- What only the tests call ---

// Forgets the calls and the settings, and releases a held call.
FAKE_CORE_API void FakeCoreReset(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.threads.clear();
    s.lastThread = 0;
    s.config.clear();
    s.holding = false;
    s.released.notify_all();
}

// "deviceId": GetDeviceID's answer; "property.KEY": TunnelProperty's answer for KEY;
// "propertyNull" "1": TunnelProperty answers a null pointer; "hold" NAME: the call of NAME
// waits until FakeCoreRelease.
FAKE_CORE_API void FakeCoreSet(const char* key, const char* value) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.config[text(key)] = text(value);
}

FAKE_CORE_API int FakeCoreHolding(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.holding ? 1 : 0;
}

FAKE_CORE_API void FakeCoreRelease(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.holding = false;
    s.config.erase("hold");
    s.released.notify_all();
}

// The calls so far, one a line.
FAKE_CORE_API const char* FakeCoreLog(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.logText.clear();
    for (const auto& call : s.calls)
        s.logText += call + "\n";
    return s.logText.c_str();
}

// How many threads made the calls, and the std::hash of the last one's id.
FAKE_CORE_API int FakeCoreThreadCount(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.threads.size());
}

FAKE_CORE_API unsigned long long FakeCoreLastThread(void) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.lastThread;
}
