#pragma once

// Loopback origin servers for proxy tests and benchmarks: plain HTTP on 127.0.0.1, or HTTPS
// with a certificate for "localhost" and 127.0.0.1 from a test CA of its own. Plain C++ (Asio,
// OpenSSL) on threads of its own.
//
//   GET  /hello      "hello from origin\n"
//   GET  /bytes/N    N bytes of payload() (deterministic, not compressible)
//   POST /echo       the request body back (Content-Length bodies)
//   GET  /cut/N      a head announcing 2N bytes, N bytes of payload(), then the connection
//                    closes: a site that goes away in the middle of its answer
//   anything else    404
// Connections are kept alive unless the request says "Connection: close" or is HTTP/1.0.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesk::test {

class OriginServer {
public:
    enum class Scheme { Http, Https };
    struct Options {
        Scheme scheme = Scheme::Http;
        int threads = 1;
    };

    OriginServer();
    explicit OriginServer(Options options);
    ~OriginServer();
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" + path, or "https://localhost:PORT" + path.
    std::string url(const std::string& path) const;
    // HTTPS only: the CA of the server's certificate, as a temporary PEM file.
    std::string caFile() const;

    // Request heads as received (request line and headers), oldest first.
    std::vector<std::string> requestHeads() const;
    void clearRecords();

    static constexpr const char* kHello = "hello from origin\n";
    // The bytes /bytes/N serves, from offset 0.
    static std::string payload(std::size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tesk::test
