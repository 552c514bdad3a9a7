// Holds the tunnel core's local proxy under load on loopback, through the test node to a loopback
// origin (both in a child process, so that what is measured here is the proxy's): first many
// concurrent client connections for a while (CONNECT tunnels carrying requests back to back,
// absolute-form requests on a connection each, small and 1 MiB bodies), then a long row of short
// connections, one small request each. Beside the request figures it reads the process's memory and
// open descriptors before, during and after, because what a proxy leaks only shows after many
// connections. Every failed request is counted by its kind: the goal is none.

#include "tesk_core.h"

#include "support/origin_server.h"
#include "support/test_node.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count of what its allocator holds; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Config {
    int seconds = 60;
    int connections = 500;
    int shortConnections = 10000;
    int clientThreads = 3;
    int stallSeconds = 30;
    int resets = 400;
};

constexpr std::size_t kLargeBody = std::size_t(1) << 20;
constexpr std::size_t kReadBuffer = std::size_t(64) * 1024;
constexpr std::size_t kMaxAnswerHead = std::size_t(64) * 1024;
// A tunnel carries this many requests before its client opens a new one, so that tunnels are
// set up and torn down all along, not only at the start.
constexpr int kRequestsPerTunnel = 20;
// Memory at the end of the load against after its first seconds, at most this much apart.
constexpr double kRssSpread = 0.10;
// The row of short connections may add this much memory at most: a leak of 100 bytes a
// connection would show as a megabyte, the allocator's own noise stays well below it.
constexpr long kRowRssGrowth = 1L << 20;
// How long the process may take to close what the proxy's connections held once they ended.
constexpr auto kSettleLimit = 10s;
// Resets at once may leave this much heap in use behind at most.
constexpr long kResetHeapGrowth = 1L << 20;

// What a request asks for; the answer's body must be exactly what it expects.
enum class Kind { Hello, SmallEcho, LargeDownload, LargeUpload, Count };

// How a failure names its request.
const char* kindName(Kind kind, bool tunnel) {
    switch (kind) {
    case Kind::Hello:
        return tunnel ? "small GET, tunnel" : "small GET, absolute form";
    case Kind::SmallEcho:
        return tunnel ? "small POST, tunnel" : "small POST, absolute form";
    case Kind::LargeDownload:
        return tunnel ? "1 MiB GET, tunnel" : "1 MiB GET, absolute form";
    case Kind::LargeUpload:
    case Kind::Count:
        break;
    }
    return tunnel ? "1 MiB POST, tunnel" : "1 MiB POST, absolute form";
}

// One request in ten carries 1 MiB, down or up in turn; the others are small.
Kind kindOf(long long n) {
    if (n % 10 == 5)
        return (n / 10) % 2 ? Kind::LargeUpload : Kind::LargeDownload;
    return n % 2 ? Kind::SmallEcho : Kind::Hello;
}

// The requests of the run, built once and shared read-only by every client thread.
class Plan {
public:
    Plan(std::uint16_t proxyPort, std::uint16_t originPort, std::chrono::seconds stallLimit)
        : proxyPort_(proxyPort), stallLimit_(stallLimit) {
        const std::string authority = "127.0.0.1:" + std::to_string(originPort);
        connect_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
        for (int absolute = 0; absolute < 2; ++absolute) {
            const std::string prefix = absolute ? "http://" + authority : std::string();
            const auto build = [&](Kind kind, const std::string& method, const std::string& path,
                                   const std::string* body) {
                std::string text = method + " " + prefix + path +
                                   " HTTP/1.1\r\nHost: " + authority +
                                   "\r\nUser-Agent: bench-proxy-load\r\n";
                if (body)
                    text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
                text += "\r\n";
                if (body)
                    text += *body;
                requests_[int(kind)][absolute] = std::move(text);
            };
            build(Kind::Hello, "GET", "/hello", nullptr);
            build(Kind::SmallEcho, "POST", "/echo", &small_);
            build(Kind::LargeDownload, "GET", "/bytes/" + std::to_string(kLargeBody), nullptr);
            build(Kind::LargeUpload, "POST", "/echo", &large_);
        }
    }

    std::uint16_t proxyPort() const { return proxyPort_; }
    std::chrono::seconds stallLimit() const { return stallLimit_; }
    const std::string& connectRequest() const { return connect_; }
    const std::string& request(Kind kind, bool absolute) const {
        return requests_[int(kind)][absolute ? 1 : 0];
    }
    std::string_view expected(Kind kind) const {
        switch (kind) {
        case Kind::Hello:
            return tesk::test::OriginServer::kHello;
        case Kind::SmallEcho:
            return small_;
        case Kind::LargeDownload: // /bytes/N serves the payload, the upload sends it
        case Kind::LargeUpload:
        case Kind::Count:
            break;
        }
        return large_;
    }

    // Set before the load starts, read by every client thread after.
    Clock::time_point stopAt;

private:
    std::uint16_t proxyPort_;
    std::chrono::seconds stallLimit_;
    std::string small_ = "a small body, sent and echoed back\n";
    std::string large_ = tesk::test::OriginServer::payload(kLargeBody);
    std::string connect_;
    std::array<std::array<std::string, 2>, int(Kind::Count)> requests_;
};

// What the requests came to, from every client thread.
class Tally {
public:
    void done(std::size_t bodyBytes) {
        ++requests_;
        bytes_ += static_cast<long long>(bodyBytes);
    }
    void failed(const std::string& kind) {
        std::lock_guard lock(mutex_);
        ++failures_[kind];
        ++failed_;
    }
    void opened() { ++connections_; }

    long long requests() const { return requests_; }
    long long failedCount() const { return failed_; }
    long long connections() const { return connections_; }
    long long bytes() const { return bytes_; }
    std::map<std::string, long long> failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    std::atomic<long long> requests_{0};
    std::atomic<long long> failed_{0};
    std::atomic<long long> connections_{0};
    std::atomic<long long> bytes_{0};
    mutable std::mutex mutex_;
    std::map<std::string, long long> failures_;
};

// One client connection to the proxy. Every exchange on it has a limit: one that has not ended
// by then closes the socket and counts as stalled.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // `pending` belongs to the client, which keeps it from one connection to the next: a new
    // string per connection would grow to a body's first read and go again, every time.
    Connection(const asio::any_io_executor& executor, std::string& carried)
        : socket(executor), pending(carried), limit_(executor) {
        pending.clear();
    }

    void arm(std::chrono::seconds limit) {
        // A handler of an earlier exchange may already be queued; the number tells it apart.
        const int exchange = ++exchange_;
        limit_.expires_after(limit);
        limit_.async_wait([weak = weak_from_this(), exchange](const std::error_code& ec) {
            auto self = weak.lock();
            if (ec || !self || self->exchange_ != exchange)
                return;
            self->stalled_ = true;
            self->close();
        });
    }
    void disarm() {
        ++exchange_;
        limit_.cancel();
    }
    bool stalled() const { return stalled_; }
    void close() {
        std::error_code ec;
        socket.close(ec);
    }

    tcp::socket socket;
    // What was read past the last answer head.
    std::string& pending;

private:
    asio::steady_timer limit_;
    int exchange_ = 0;
    bool stalled_ = false;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of the first header of that name in an answer head.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    std::size_t line = head.find("\r\n");
    while (line != std::string_view::npos) {
        line += 2;
        const std::size_t end = head.find("\r\n", line);
        if (end == std::string_view::npos || end == line)
            break;
        const std::string_view text = head.substr(line, end - line);
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos && equalsIgnoreCase(text.substr(0, colon), name)) {
            std::string_view value = text.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return value;
        }
        line = end;
    }
    return std::nullopt;
}

struct AnswerHead {
    int status = 0;
    std::optional<std::size_t> length;
    bool close = false;
    std::string proxyStatus;

    // The status, with the proxy's account of it when it gave one.
    std::string described() const {
        return std::to_string(status) +
               (proxyStatus.empty() ? std::string() : " (Proxy-Status: " + proxyStatus + ")");
    }
};

std::optional<AnswerHead> parseAnswerHead(std::string_view head) {
    if (head.substr(0, 9) != "HTTP/1.1 " && head.substr(0, 9) != "HTTP/1.0 ")
        return std::nullopt;
    AnswerHead answer;
    const std::string_view code = head.substr(9, 3);
    if (std::from_chars(code.data(), code.data() + code.size(), answer.status).ec != std::errc())
        return std::nullopt;
    if (const auto length = headerValue(head, "Content-Length")) {
        std::size_t value = 0;
        if (std::from_chars(length->data(), length->data() + length->size(), value).ec ==
            std::errc())
            answer.length = value;
    }
    answer.close = equalsIgnoreCase(headerValue(head, "Connection").value_or(""), "close");
    answer.proxyStatus = std::string(headerValue(head, "Proxy-Status").value_or(""));
    return answer;
}

std::string endText(const std::error_code& ec, const char* where) {
    if (ec == asio::error::eof)
        return std::string("the connection ended ") + where;
    return ec.message();
}

// Reads up to the end of an answer head; what came after it stays in connection.pending.
asio::awaitable<std::optional<AnswerHead>>
readAnswerHead(Connection& connection, std::vector<char>& buffer, std::error_code& ec) {
    std::size_t end = std::string::npos;
    while ((end = connection.pending.find("\r\n\r\n")) == std::string::npos) {
        if (connection.pending.size() > kMaxAnswerHead) {
            ec = asio::error::message_size;
            co_return std::nullopt;
        }
        const std::size_t n = co_await connection.socket.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        connection.pending.append(buffer.data(), n);
        if (ec)
            co_return std::nullopt;
    }
    std::optional<AnswerHead> head =
        parseAnswerHead(std::string_view(connection.pending).substr(0, end + 4));
    connection.pending.erase(0, end + 4);
    if (!head)
        ec = asio::error::invalid_argument;
    co_return head;
}

// Sends text and reads the head of the answer, which must say 200; "" or what went wrong, named
// after `what`.
asio::awaitable<std::string> send(Connection& connection, const std::string& text,
                                  std::vector<char>& buffer, const std::string& what,
                                  AnswerHead& answer) {
    std::error_code ec;
    co_await asio::async_write(connection.socket, asio::buffer(text),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return "sending " + what + ": " + ec.message();
    const std::optional<AnswerHead> head = co_await readAnswerHead(connection, buffer, ec);
    if (!head)
        co_return what + ": " + endText(ec, "before the answer");
    if (head->status != 200)
        co_return what + " answered " + head->described();
    answer = *head;
    co_return std::string();
}

// Connects to the proxy and, for a tunnel, asks it for one; "" or what went wrong.
asio::awaitable<std::string> openConnection(Connection& connection, const Plan& plan, bool tunnel,
                                            std::vector<char>& buffer) {
    std::error_code ec;
    const tcp::endpoint proxy(asio::ip::address_v4::loopback(), plan.proxyPort());
    co_await connection.socket.async_connect(proxy, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return "connecting to the proxy: " + ec.message();
    connection.socket.set_option(tcp::no_delay(true), ec);
    if (!tunnel)
        co_return std::string();
    AnswerHead head;
    co_return co_await send(connection, plan.connectRequest(), buffer, "CONNECT", head);
}

// Sends one request and reads its answer to the end of its body, which must be what `expected`
// holds; "" or what went wrong. `reusable`: the connection may carry another request.
asio::awaitable<std::string> exchange(Connection& connection, const std::string& request,
                                      std::string_view expected, std::vector<char>& buffer,
                                      bool& reusable) {
    AnswerHead answer;
    const std::string failure = co_await send(connection, request, buffer, "the request", answer);
    if (!failure.empty())
        co_return failure;
    if (!answer.length)
        co_return std::string("answer without Content-Length");
    if (*answer.length != expected.size())
        co_return "answer body of " + std::to_string(*answer.length) + " bytes, not " +
            std::to_string(expected.size());
    std::size_t got = std::min(connection.pending.size(), expected.size());
    bool same = connection.pending.compare(0, got, expected.data(), got) == 0;
    connection.pending.erase(0, got);
    std::error_code ec;
    while (got < expected.size()) {
        const std::size_t want = std::min(buffer.size(), expected.size() - got);
        const std::size_t n = co_await connection.socket.async_read_some(
            asio::buffer(buffer.data(), want), asio::redirect_error(asio::use_awaitable, ec));
        same = same && std::memcmp(buffer.data(), expected.data() + got, n) == 0;
        got += n;
        if (ec && got < expected.size())
            co_return "answer body cut short: " + endText(ec, "inside the body");
    }
    if (!same)
        co_return std::string("answer body differs from what was expected");
    reusable = !answer.close && connection.pending.empty();
    co_return std::string();
}

// One request within the stall limit, on a connection opened for it when `fresh`; counted in
// tally. True when it went through.
asio::awaitable<bool> attempt(Connection& connection, const Plan& plan, Tally& tally, bool tunnel,
                              bool fresh, Kind kind, std::vector<char>& buffer, bool& reusable) {
    connection.arm(plan.stallLimit());
    std::string failure;
    if (fresh) {
        tally.opened();
        failure = co_await openConnection(connection, plan, tunnel, buffer);
    }
    if (failure.empty())
        failure = co_await exchange(connection, plan.request(kind, !tunnel), plan.expected(kind),
                                    buffer, reusable);
    connection.disarm();
    if (connection.stalled())
        failure = "stalled: not done within " + std::to_string(plan.stallLimit().count()) + " s";
    if (!failure.empty()) {
        tally.failed(failure + " [" + kindName(kind, tunnel) + "]");
        co_return false;
    }
    tally.done(plan.expected(kind).size());
    co_return true;
}

// One of the concurrent clients: requests back to back until the plan's end, on a tunnel for
// up to kRequestsPerTunnel of them, or on a connection each in absolute form.
asio::awaitable<void> loadClient(const Plan& plan, Tally& tally, bool tunnel, long long first) {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<char> buffer(kReadBuffer);
    std::string pending;
    std::shared_ptr<Connection> connection;
    int onConnection = 0;
    for (long long n = first; Clock::now() < plan.stopAt; ++n) {
        const bool fresh = !connection;
        if (fresh) {
            connection = std::make_shared<Connection>(executor, pending);
            onConnection = 0;
        }
        bool reusable = false;
        const bool ok =
            co_await attempt(*connection, plan, tally, tunnel, fresh, kindOf(n), buffer, reusable);
        if (!ok || !reusable || !tunnel || ++onConnection >= kRequestsPerTunnel) {
            connection->close();
            connection.reset();
        }
    }
    if (connection)
        connection->close();
}

// The row of short connections, one after the other: connect, one small request, close; in
// absolute form and through a tunnel in turn.
asio::awaitable<void> shortRow(const Plan& plan, Tally& tally, int count) {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<char> buffer(kReadBuffer);
    std::string pending;
    for (int i = 0; i < count; ++i) {
        auto connection = std::make_shared<Connection>(executor, pending);
        bool reusable = false;
        co_await attempt(*connection, plan, tally, i % 2 == 1, true, Kind::Hello, buffer, reusable);
        connection->close();
    }
}

// Clients that send a request and reset their connection at once, all of them together, in
// absolute form (a 1 MiB download) and CONNECT in turn: the proxy must let go of each as soon as
// its client has, not hold it until the node has answered.
void resetRow(const Plan& plan, std::uint16_t originPort, int count) {
    const std::string absolute = "GET http://127.0.0.1:" + std::to_string(originPort) + "/bytes/" +
                                 std::to_string(kLargeBody) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string& connect = plan.connectRequest();
    asio::io_context io(1);
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<tcp::socket>(io);
        std::error_code ec;
        socket->connect({asio::ip::address_v4::loopback(), plan.proxyPort()}, ec);
        if (ec)
            continue;
        asio::write(*socket, asio::buffer(i % 2 ? connect : absolute), ec);
        sockets.push_back(std::move(socket));
    }
    for (auto& socket : sockets) {
        std::error_code ec;
        socket->set_option(asio::socket_base::linger(true, 0), ec);
        socket->close(ec);
    }
}

// A few short connections on io, and io made ready to run again. Enough of them that every
// context of the proxy's loop gets one.
void warmUp(asio::io_context& io, const Plan& plan) {
    constexpr int kWarmUpConnections = 16;
    Tally tally;
    asio::co_spawn(io, shortRow(plan, tally, kWarmUpConnections), asio::detached);
    io.run();
    io.restart();
    if (tally.failedCount() > 0)
        std::printf("%lld of %d warm-up requests failed\n", tally.failedCount(),
                    kWarmUpConnections);
}

// Descriptors open in this process right now.
int openDescriptors() {
    int count = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++count;
    // The listing's own descriptor is among them.
    return count - 1;
}

// Waits until at most `target` descriptors are open, or the settle limit has passed; the count
// it came to. Closing is asynchronous all the way (the proxy's sessions end on its loop, the
// servers' connections when they see the end), so there is no event to wait on but the count.
int settledDescriptors(int target, double* seconds) {
    const auto start = Clock::now();
    int count = openDescriptors();
    while (count > target && Clock::now() - start < kSettleLimit) {
        std::this_thread::sleep_for(10ms);
        count = openDescriptors();
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return count;
}

// What the heap holds allocated, in bytes: beside the resident set, it tells memory kept by the
// program from memory the allocator keeps for later.
long heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator stands in for glibc's, and keeps its own count.
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// The count once it has not changed for a moment (within the settle limit): the last
// connections of a proxy period close a little after it.
int quietDescriptors() {
    const auto start = Clock::now();
    auto since = start;
    int count = openDescriptors();
    while (Clock::now() - since < 200ms && Clock::now() - start < kSettleLimit) {
        std::this_thread::sleep_for(10ms);
        if (const int now = openDescriptors(); now != count) {
            count = now;
            since = Clock::now();
        }
    }
    return count;
}

// The resident set of this process, in bytes.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

double mib(long long bytes) {
    return double(bytes) / double(1 << 20);
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Raises the soft limit of open descriptors to the hard limit: each concurrent client holds
// three here (its own socket and the proxy's two), and three in the servers' process.
std::string raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "unknown";
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            limit.rlim_cur = before;
    }
    std::string text = std::to_string(limit.rlim_cur);
    if (limit.rlim_cur != before)
        text += " (soft limit raised from " + std::to_string(before) + " to the hard limit)";
    else
        text += " (the hard limit)";
    return text;
}

// The origin and the test node in a child process of their own, forked before this process
// starts any thread: the memory and descriptors read here are then the proxy's and its
// clients', not the servers'. The child ends when this process closes its end of the pipe, at
// the latest when it exits.
class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        if (stop_ >= 0)
            ::close(stop_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }

    bool start() {
        int report[2];
        int stop[2];
        if (::pipe(report) != 0)
            return false;
        if (::pipe(stop) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        std::fflush(stdout);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(stop[1]);
            serve(report[1], stop[0]);
        }
        ::close(report[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        if (pid_ < 0) {
            ::close(report[0]);
            return false;
        }
        // One line: the origin's port, the node's port, the node's CA file.
        std::string line;
        char c = 0;
        while (::read(report[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(report[0]);
        std::istringstream fields(line);
        int origin = 0;
        int node = 0;
        fields >> origin >> node >> caFile_;
        originPort_ = static_cast<std::uint16_t>(origin);
        nodePort_ = static_cast<std::uint16_t>(node);
        return originPort_ != 0 && nodePort_ != 0 && !caFile_.empty();
    }

    // "" while the child runs, else how it ended.
    std::string ended() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_)
            return std::string();
        pid_ = -1;
        if (WIFSIGNALED(status))
            return "ended by signal " + std::to_string(WTERMSIG(status));
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }

    std::uint16_t originPort() const { return originPort_; }
    std::uint16_t nodePort() const { return nodePort_; }
    const std::string& caFile() const { return caFile_; }

private:
    [[noreturn]] static void serve(int report, int stop) {
        {
            tesk::test::OriginServer origin(
                tesk::test::OriginServer::Options{tesk::test::OriginServer::Scheme::Http, 2});
            tesk::test::TestNode::Options options;
            options.threads = 4;
            tesk::test::TestNode node(options);
            const std::string line = std::to_string(origin.port()) + " " +
                                     std::to_string(node.port()) + " " + node.caFile() + "\n";
            if (::write(report, line.data(), line.size()) != ssize_t(line.size()))
                ::_exit(1);
            ::close(report);
            // Until the pipe ends; meanwhile the node's records are kept from growing all run.
            pollfd end{stop, POLLIN, 0};
            for (;;) {
                const int ready = ::poll(&end, 1, 1000);
                if (ready > 0 || (ready < 0 && errno != EINTR))
                    break;
                node.clearRecords();
            }
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    std::uint16_t originPort_ = 0;
    std::uint16_t nodePort_ = 0;
    std::string caFile_;
};

std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

Config parseArguments(int argc, char** argv) {
    Config config;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--seconds" && value > 0)
            config.seconds = value;
        else if (name == "--connections" && value > 0)
            config.connections = value;
        else if (name == "--short" && value > 0)
            config.shortConnections = value;
        else if (name == "--client-threads" && value > 0)
            config.clientThreads = value;
        else if (name == "--stall-seconds" && value > 0)
            config.stallSeconds = value;
        else if (name == "--resets" && value > 0)
            config.resets = value;
        else
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
    }
    return config;
}

// The process's memory at one moment of the load.
struct MemorySample {
    double second = 0;
    long rss = 0;
    long heap = 0;
};

MemorySample memoryNow(Clock::time_point start) {
    return {std::chrono::duration<double>(Clock::now() - start).count(), residentBytes(),
            heapInUse()};
}

// What the concurrent load came to, beside the tally.
struct LoadFigures {
    double seconds = 0;
    // Every sampling interval, the first of them early in the load, and the end.
    std::vector<MemorySample> memory;
    MemorySample end;
    int descriptorsEarly = 0;
    int descriptorsMost = 0;
};

// The concurrent clients on client threads of their own, until the plan's end and the last
// request under way has finished. Meanwhile this thread reads the process's figures.
LoadFigures runLoad(const Config& config, Plan& plan, Tally& tally) {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int i = 0; i < config.clientThreads; ++i)
        contexts.push_back(std::make_unique<asio::io_context>(1));
    const auto start = Clock::now();
    plan.stopAt = start + std::chrono::seconds(config.seconds);
    for (int i = 0; i < config.connections; ++i)
        asio::co_spawn(*contexts[std::size_t(i) % contexts.size()],
                       loadClient(plan, tally, i % 2 == 0, i), asio::detached);

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t finished = 0;
    std::vector<std::thread> threads;
    for (auto& context : contexts) {
        threads.emplace_back([&, io = context.get()] {
            io->run();
            std::lock_guard lock(mutex);
            ++finished;
            changed.notify_all();
        });
    }

    LoadFigures figures;
    const auto interval = std::min<Clock::duration>(10s, std::chrono::seconds(config.seconds) / 2);
    std::unique_lock lock(mutex);
    while (!changed.wait_for(lock, 100ms, [&] { return finished == threads.size(); })) {
        const int descriptors = openDescriptors();
        figures.descriptorsMost = std::max(figures.descriptorsMost, descriptors);
        if (Clock::now() - start >= interval * int(figures.memory.size() + 1)) {
            if (figures.memory.empty())
                figures.descriptorsEarly = descriptors;
            figures.memory.push_back(memoryNow(start));
        }
    }
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.end = memoryNow(start);
    if (figures.memory.empty())
        figures.memory.push_back(figures.end);
    return figures;
}

void printFailures(const Tally& tally) {
    for (const auto& [kind, count] : tally.failures())
        std::printf("    %8lld  %s\n", count, kind.c_str());
}

void printGoal(const char* what, const std::string& value, const char* goal, bool met) {
    std::printf("  %-52s %-22s (goal %s, %s)\n", what, value.c_str(), goal,
                met ? "met" : "not met");
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const Config config = parseArguments(argc, argv);
    const std::string limit = raiseDescriptorLimit();
    std::printf("Open descriptor limit: %s\n", limit.c_str());
    std::printf("Machine: %u cores, load average %s at the start\n",
                std::thread::hardware_concurrency(), loadAverage().c_str());

    const tesk::test::TestNode::Options nodeOptions;
    ServerProcess servers;
    if (!servers.start()) {
        std::fprintf(stderr, "the origin and the test node did not start\n");
        return 1;
    }

    const std::uint16_t proxyPort = freePort();
    ::setenv("TESK_CORE_PROXY_PORT", std::to_string(proxyPort).c_str(), 1);
    ProxyNewLoopWithoutStatus();
    TunnelOption("HiveIP", "127.0.0.1");
    TunnelOption("HivePort", std::to_string(servers.nodePort()).c_str());
    TunnelOption("Hive", "localhost");
    TunnelOption("NodeCA", servers.caFile().c_str());
    TunnelOption("UID", nodeOptions.uid.c_str());
    TunnelOption("Token", nodeOptions.token.c_str());
    TunnelOption("Device", nodeOptions.device.c_str());

    Plan plan(proxyPort, servers.originPort(), std::chrono::seconds(config.stallSeconds));

    // A proxy period of a few short connections first: the loop's contexts and the client's
    // open their event descriptors once, on their first socket, and those stay open for the life
    // of the process; they belong in the baseline, not among the leaks.
    asio::io_context io(1);
    ProxyOn();
    warmUp(io, plan);
    ProxyOff();

    // The concurrent load, from before the proxy starts to after it stopped.
    Tally load;
    const int descriptorsBefore = quietDescriptors();
    ProxyOn();
    const LoadFigures figures = runLoad(config, plan, load);
    ProxyOff();
    double settleSeconds = 0;
    const int descriptorsAfter = settledDescriptors(descriptorsBefore, &settleSeconds);

    const int tunnels = (config.connections + 1) / 2;
    std::printf("\n%d concurrent client connections for %d s: %d through CONNECT tunnels (up to %d "
                "requests each), %d in absolute form (a connection a request); one request in "
                "ten carries 1 MiB\n",
                config.connections, config.seconds, tunnels, kRequestsPerTunnel,
                config.connections - tunnels);
    std::printf("  %-52s %lld\n", "requests done", load.requests());
    std::printf("  %-52s %.0f\n", "requests per second", double(load.requests()) / figures.seconds);
    std::printf("  %-52s %lld\n", "failed requests", load.failedCount());
    printFailures(load);
    std::printf("  %-52s %lld\n", "client connections opened", load.connections());
    std::printf("  %-52s %.0f MiB (%.0f MiB/s)\n", "body bytes received", mib(load.bytes()),
                mib(load.bytes()) / figures.seconds);
    const MemorySample& early = figures.memory.front();
    for (const MemorySample& sample : figures.memory)
        std::printf("  %-52s %.1f MiB (heap in use %.1f MiB)\n",
                    format("RSS after %.0f s", sample.second).c_str(), mib(sample.rss),
                    mib(sample.heap));
    std::printf("  %-52s %.1f MiB (heap in use %.1f MiB)\n", "RSS at the end", mib(figures.end.rss),
                mib(figures.end.heap));
    std::printf("  %-52s %d\n", "open descriptors before the proxy started", descriptorsBefore);
    std::printf("  %-52s %d (most seen %d)\n",
                format("open descriptors during (after %.0f s)", early.second).c_str(),
                figures.descriptorsEarly, figures.descriptorsMost);
    std::printf("  %-52s %d (after %.2f s)\n", "open descriptors after the proxy stopped",
                descriptorsAfter, settleSeconds);

    // The row of short connections, on a proxy of its own period.
    Tally row;
    ProxyOn();
    const int rowDescriptorsBefore = openDescriptors();
    const long rowRssBefore = residentBytes();
    const long rowHeapBefore = heapInUse();
    const auto rowStart = Clock::now();
    asio::co_spawn(io, shortRow(plan, row, config.shortConnections), asio::detached);
    io.run();
    const double rowSeconds = std::chrono::duration<double>(Clock::now() - rowStart).count();
    double rowSettleSeconds = 0;
    const int rowDescriptorsAfter = settledDescriptors(rowDescriptorsBefore, &rowSettleSeconds);
    const long rowRssAfter = residentBytes();
    const long rowHeapAfter = heapInUse();
    ProxyOff();

    std::printf("\n%d short connections in a row (connect, one small request, close; absolute form "
                "and CONNECT in turn)\n",
                config.shortConnections);
    std::printf("  %-52s %.0f\n", "connections per second",
                double(config.shortConnections) / rowSeconds);
    std::printf("  %-52s %lld\n", "failed requests", row.failedCount());
    printFailures(row);
    std::printf("  %-52s %.1f MiB -> %.1f MiB (heap in use %.2f MiB -> %.2f MiB)\n",
                "RSS before and after", mib(rowRssBefore), mib(rowRssAfter), mib(rowHeapBefore),
                mib(rowHeapAfter));
    std::printf("  %-52s %d -> %d (after %.2f s)\n", "open descriptors before and after",
                rowDescriptorsBefore, rowDescriptorsAfter, rowSettleSeconds);
    // The resets, on a proxy period of their own.
    ProxyOn();
    const int resetDescriptorsBefore = quietDescriptors();
    const long resetRssBefore = residentBytes();
    const long resetHeapBefore = heapInUse();
    resetRow(plan, servers.originPort(), config.resets);
    double resetSettleSeconds = 0;
    const int resetDescriptorsAfter =
        settledDescriptors(resetDescriptorsBefore, &resetSettleSeconds);
    const long resetRssAfter = residentBytes();
    const long resetHeapAfter = heapInUse();
    ProxyOff();
    std::printf("\n%d clients that send a request and reset at once, all together (absolute form "
                "and CONNECT in turn)\n",
                config.resets);
    std::printf("  %-52s %.1f MiB -> %.1f MiB (heap in use %.2f MiB -> %.2f MiB)\n",
                "RSS before and after", mib(resetRssBefore), mib(resetRssAfter),
                mib(resetHeapBefore), mib(resetHeapAfter));
    std::printf("  %-52s %d -> %d (after %.2f s)\n", "open descriptors before and after",
                resetDescriptorsBefore, resetDescriptorsAfter, resetSettleSeconds);

    std::printf("\nMachine load average %s at the end\n", loadAverage().c_str());
    if (const std::string ended = servers.ended(); !ended.empty())
        std::printf("The process of the origin and the test node %s during the run\n",
                    ended.c_str());

    const double spread =
        early.rss > 0 ? double(figures.end.rss - early.rss) / double(early.rss) : 0;
    const long rowGrowth = rowRssAfter - rowRssBefore;
    std::printf("\nGoals in this run\n");
    printGoal("failed requests under load", std::to_string(load.failedCount()), "none",
              load.failedCount() == 0);
    printGoal("RSS at the end against early in the load", format("%+.1f %%", spread * 100),
              "within 10 %", std::abs(spread) <= kRssSpread);
    printGoal("open descriptors after the proxy stopped",
              std::to_string(descriptorsAfter) + " of " + std::to_string(descriptorsBefore),
              "back to the start", descriptorsAfter <= descriptorsBefore);
    printGoal("failed short connections", std::to_string(row.failedCount()), "none",
              row.failedCount() == 0);
    printGoal("RSS growth over the short connections", format("%+.2f MiB", mib(rowGrowth)),
              "none (under 1 MiB)", rowGrowth < kRowRssGrowth);
    printGoal("open descriptors after the short connections",
              std::to_string(rowDescriptorsAfter) + " of " + std::to_string(rowDescriptorsBefore),
              "no growth", rowDescriptorsAfter <= rowDescriptorsBefore);
    const long resetHeapGrowth = resetHeapAfter - resetHeapBefore;
    printGoal("heap in use after the resets", format("%+.2f MiB", mib(resetHeapGrowth)),
              "none (under 1 MiB)", resetHeapGrowth < kResetHeapGrowth);
    printGoal("open descriptors after the resets",
              std::to_string(resetDescriptorsAfter) + " of " +
                  std::to_string(resetDescriptorsBefore),
              "back to the start", resetDescriptorsAfter <= resetDescriptorsBefore);
    return load.failedCount() == 0 && row.failedCount() == 0 ? 0 : 1;
}
