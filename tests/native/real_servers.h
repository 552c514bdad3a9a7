#pragma once

// Real proxy servers standing where a node of the service stands, for the tunnel core's tests
// and benchmarks: squid (HTTP/1.1 over TLS, Basic credentials checked against a password file
// made here) and nghttpx (an HTTP/2 forward proxy over TLS that hands every request on to
// squid's plain port, where the credentials are checked). Each runs on free loopback ports in
// a folder of its own and is stopped, and its folder removed, with its object. Waits are on
// the servers' own output, never a pause. Plain C++, so the benchmarks use it as well.

#include "support/test_node.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace tesk::test {

// The full path of an installed program (PATH, then the sbin folders servers live in), or "".
std::string findProgram(const std::string& name);

// A folder of its own under the temporary folder, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file in the folder (readable by everyone: servers started as root read their
    // files as another user) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

// A child process whose output (stdout and stderr) a thread of its own reads, so that a test
// can wait for a line the program prints. Ended (SIGTERM, then SIGKILL) with the object.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& argv);
    // Waits until the output holds text, or the process has ended, or limit has passed.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    std::string output() const;
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Ends the process and waits for it.
    void stop();

private:
    void drain(int fd);

    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};

// Waits until a file exists at path (a pid file a server writes once it listens).
bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Basic credentials a node accepts.
struct NodeCredentials {
    std::string uid;
    std::string token;
};

// squid as a node: TLS on tlsPort with the given certificate (the HTTP/1.1 node), plain HTTP
// on plainPort (the proxy behind nghttpx); both only for the given credentials. It records
// every request in its access log as "<method> <target> <user> <status>".
class SquidNode {
public:
    SquidNode(const PemPair& certificate, const NodeCredentials& credentials);
    ~SquidNode();
    // False, with error() saying why, when squid is not installed or did not start.
    bool started() const { return process_.running(); }
    const std::string& error() const { return error_; }
    std::uint16_t tlsPort() const { return tlsPort_; }
    std::uint16_t plainPort() const { return plainPort_; }
    std::vector<std::string> accessLog() const;
    std::string output() const { return process_.output(); }
    pid_t pid() const { return process_.pid(); }

private:
    ScratchFolder folder_{"tesk-squid"};
    ChildProcess process_;
    std::uint16_t tlsPort_ = 0;
    std::uint16_t plainPort_ = 0;
    std::string error_;
};

// nghttpx as a node: an HTTP/2 forward proxy over TLS on port() with the given certificate,
// handing each request on to the plain HTTP proxy at backendPort, on `workers` threads. With
// http2 false it offers only HTTP/1.1 in ALPN, like a node that has no HTTP/2. It records every
// request in its access log as "<alpn> <r when the TLS session was resumed, else .> <the client's
// port> <method> <target> <status>", once the request has ended.
class NghttpxNode {
public:
    NghttpxNode(const PemPair& certificate, std::uint16_t backendPort, bool http2 = true,
                int workers = 1);
    ~NghttpxNode();
    bool started() const { return process_.running(); }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> accessLog() const;
    std::string output() const { return process_.output(); }
    pid_t pid() const { return process_.pid(); }
    // Reloads: a new worker takes the new connections, and the old one sends its connections
    // GOAWAY and ends once their streams have.
    void reload() const;

private:
    ScratchFolder folder_{"tesk-nghttpx"};
    ChildProcess process_;
    std::uint16_t port_ = 0;
    std::string error_;
};

} // namespace tesk::test
