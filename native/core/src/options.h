#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tesk::core {

// What the proxy needs from the options, copied at ProxyOn so that a later TunnelOption call
// never changes a running proxy underneath its connections.
struct ProxySettings {
    std::string nodeAddress; // HiveIP: an address, or a host name
    std::uint16_t nodePort = 0;
    std::string nodeName; // Hive: SNI and the name the certificate must carry
    std::string nodeCaFile;
    bool allowIpv6 = false;
    std::string uid;
    std::string token;
    std::string device;
    std::string app;
    std::string appVersion;

    bool hasNode() const { return !nodeAddress.empty() && nodePort != 0; }
};

// The option values the client pushed, by name. Any thread may call it.
class OptionStore {
public:
    void set(const std::string& name, const std::string& value);
    std::string value(const std::string& name) const;
    ProxySettings proxySettings() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// Parses a TCP port given as text; 0 when it is not a number in 1..65535.
std::uint16_t parsePort(const std::string& text);

} // namespace tesk::core
