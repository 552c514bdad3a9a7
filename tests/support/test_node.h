#pragma once

// A TLS node for tests: it stands where a real node of the service stands for the tunnel core
// library, on 127.0.0.1 with a certificate from a test CA made at run time. Plain C++ (Asio
// and OpenSSL on threads of its own), so the benchmarks use it as well as the Qt tests.
//
// It answers "GET /system/state?t=HOST" with a JSON state (with "t": HOST added when the state
// names no "t" of its own), and relays "CONNECT host:port"
// when the request carries exactly the credentials the tunnel core sends:
//   Proxy-Authorization: Basic base64(UID:Token)
//   X-Device: Device
// Other credentials get "407 Proxy Authentication Required". A target that does not resolve
// to a loopback address gets "403 Forbidden": tests never leave the machine.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesk::test {

struct PemPair {
    std::string certificate;
    std::string privateKey;
};

// A throw-away certificate authority (EC P-256, valid for two days).
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName = "tesk test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& certificatePem() const;
    // The CA certificate in a temporary PEM file, removed with the CA.
    const std::string& certificateFile() const;
    // A server certificate signed by this CA for the given names and addresses.
    PemPair issueServerCertificate(const std::vector<std::string>& dnsNames = {"localhost"},
                                   const std::vector<std::string>& ipAddresses = {
                                       "127.0.0.1"}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The little HTTP/1.1 the test servers need.
namespace http {

struct Request {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
};

// head: the text up to and including the blank line.
std::optional<Request> parseRequest(std::string_view head);

} // namespace http

// What the node saw of one CONNECT request.
struct NodeConnectRecord {
    std::string target;             // as in the request line
    std::string proxyAuthorization; // "" when absent
    std::string device;             // X-Device, "" when absent
    std::string userAgent;
    int status = 0; // the node's answer
};

class TestNode {
public:
    struct Options {
        std::string uid = "node-test-user";
        std::string token = "node-test-token";
        std::string device = "node-test-device";
        std::string stateJson =
            R"({"delay": 12, "tls_mode": "0", "dns_protocol": "tls", "ip6": false})";
        int threads = 1;
        // How long the node takes before it answers a state request (a distant node's round
        // trip).
        int stateDelayMs = 0;
        // The CA that signs the node's certificate; none: one of its own. Nodes that share one
        // are checked against one CA file.
        std::shared_ptr<const TestCertificateAuthority> ca;
    };

    TestNode();
    explicit TestNode(Options options);
    ~TestNode();
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    std::uint16_t port() const;
    // PEM of the CA that signed the node's certificate (for "localhost" and 127.0.0.1), and
    // the temporary file holding it.
    const std::string& caPem() const;
    const std::string& caFile() const;

    void setExpectedCredentials(std::string uid, std::string token, std::string device);
    void setStateJson(std::string json);
    void setStateDelay(int milliseconds);
    // How the state answer goes wrong: its status (200 unless set), and where the node closes
    // the connection: after this many bytes of the answer, or, when negative, before its last
    // that many bytes (none: after the whole answer).
    void setStateStatus(int status);
    void setStateCut(std::optional<int> bytes);

    std::vector<NodeConnectRecord> connects() const;
    // The t= values of the state requests.
    std::vector<std::string> stateQueries() const;
    // Handshakes the client gave up on, typically because it refused the certificate.
    int failedHandshakes() const;
    // Tunnels relaying right now.
    int openTunnels() const;
    void clearRecords();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tesk::test
