/*
 * Keeps options as plain text under one lock and converts them only when a settings snapshot is
 * taken, so a malformed value is accepted by set and shows up there as a default.
 */
#include "options.h"

#include <charconv>

namespace tesk::core {

void OptionStore::set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[name] = value;
}

std::string OptionStore::value(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

ProxySettings OptionStore::proxySettings() const {
    std::lock_guard lock(mutex_);
    // Searches values_ directly because value() would lock the non-recursive mutex_ again; the
    // single lock also keeps a concurrent set from landing between two reads.
    const auto get = [this](const char* name) {
        const auto it = values_.find(name);
        return it == values_.end() ? std::string() : it->second;
    };
    ProxySettings settings;
    settings.nodeAddress = get("HiveIP");
    settings.nodePort = parsePort(get("HivePort"));
    settings.nodeName = get("Hive");
    settings.nodeCaFile = get("NodeCA");
    settings.allowIpv6 = get("IPv6") == "on";
    settings.uid = get("UID");
    settings.token = get("Token");
    settings.device = get("Device");
    settings.app = get("App");
    settings.appVersion = get("Version");
    return settings;
}

std::uint16_t parsePort(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "80a" parses as 80 but stops before end; "70000" fits unsigned and fails only the range
    // check.
    if (ec != std::errc() || ptr != end || text.empty() || value == 0 || value > 65535)
        return 0;
    return static_cast<std::uint16_t>(value);
}

} // namespace tesk::core
