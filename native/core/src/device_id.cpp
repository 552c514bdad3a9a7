#include "device_id.h"

#include <asio/ip/host_name.hpp>
#include <openssl/evp.h>

#include <array>
#include <fstream>

namespace tesk::core {
namespace {

// Changing this label changes every machine's identifier, which the service treats as a new
// device: keep it.
constexpr std::string_view kKeyLabel = "tesk-core device identifier v1";

std::string trimmed(std::string text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

std::string readFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line))
        return trimmed(line);
    return {};
}

std::string machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = readFirstLine(path);
        if (!id.empty())
            return id;
    }
    // Machines without a machine id (containers, other systems): the host name is the most
    // stable thing left.
    std::error_code ec;
    std::string host = asio::ip::host_name(ec);
    return ec ? std::string() : host;
}

} // namespace

std::string computeDeviceId() {
    const std::string id = machineId();
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    std::size_t macLength = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, kKeyLabel.data(), kKeyLabel.size(),
                   reinterpret_cast<const unsigned char*>(id.data()), id.size(), mac.data(),
                   mac.size(), &macLength))
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(macLength * 2);
    for (std::size_t i = 0; i < macLength; ++i) {
        hex.push_back(kHex[mac[i] >> 4]);
        hex.push_back(kHex[mac[i] & 0x0f]);
    }
    return hex;
}

} // namespace tesk::core
