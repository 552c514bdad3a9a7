// Measures the tunnel core's proxy on loopback: one large download, and a burst of concurrent
// small requests, each through the whole chain (proxy, TLS to the node, origin) with the test
// node, nghttpx (HTTP/2) and squid (HTTP/1.1) as the node, beside the same done directly and
// through tinyproxy's single plain hop. Every figure is a ratio against a baseline measured in
// the same run; nothing here sleeps to wait.

#include "tesk_core.h"

#include "real_servers.h"
#include "support/origin_server.h"
#include "support/test_node.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Defaults for a run without arguments; parseArguments replaces single fields and leaves the
// others as they are here.
struct Config {
    // 512 << 20 is 536,870,912 bytes. The shift is done in std::size_t, since a count such as 2048
    // MiB would no longer fit an int.
    std::size_t downloadBytes = std::size_t(512) << 20;
    int concurrent = 200;
    int rounds = 5;
};

// A node the tunnel core can be pointed at.
struct CoreNode {
    std::string name;
    std::uint16_t port = 0;
    std::string caFile;
};

// How a request reaches the origin.
struct Route {
    std::string name;
    std::optional<std::uint16_t> proxyPort; // none: straight to the origin
    bool connect = false;                   // CONNECT first, then an origin-form request
    // Not owned: the CoreNode must outlive the route. Null makes selectNode leave the core as it
    // is, as for the direct and tinyproxy routes.
    const CoreNode* node = nullptr;         // the tunnel core's node, for the core's routes
};

// Binding to port 0 lets the system pick an unused loopback port. The acceptor closes on return,
// which frees the number for the server that is to listen on it.
std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

std::string requestHead(const Route& route, std::uint16_t originPort, const std::string& path) {
    const std::string authority = "127.0.0.1:" + std::to_string(originPort);
    const bool absolute = route.proxyPort && !route.connect;
    return "GET " + (absolute ? "http://" + authority : std::string()) + path +
           " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
}

// Connects along the route; after a CONNECT the socket leads to the origin.
asio::awaitable<bool> connectRoute(tcp::socket& socket, const Route& route,
                                   std::uint16_t originPort) {
    std::error_code ec;
    const std::uint16_t port = route.proxyPort.value_or(originPort);
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port},
                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return false;
    // Small writes go out at once instead of waiting for earlier data to be acknowledged, which
    // would distort the burst times. An error here does not fail the route: ec is not looked at
    // before the return or the next operation overwrites it.
    socket.set_option(tcp::no_delay(true), ec);
    if (!route.connect)
        co_return true;
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(originPort) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(connect),
                               asio::redirect_error(asio::use_awaitable, ec));
    // Collects the proxy's answer up to and including the blank line; any read error, the proxy
    // closing early among them, ends the loop through ec.
    std::string answer;
    char byte;
    // Byte by byte, so nothing of the origin's answer is taken for the proxy's.
    while (!ec && answer.find("\r\n\r\n") == std::string::npos)
        if (co_await socket.async_read_some(asio::buffer(&byte, 1),
                                            asio::redirect_error(asio::use_awaitable, ec)) == 1)
            answer.push_back(byte);
    // rfind with position 0 can match just at the start, so this is a prefix test. An answer
    // beginning "HTTP/1.0 200" or with any other status counts as a failed route.
    co_return !ec && answer.rfind("HTTP/1.1 200", 0) == 0;
}

// Sends the request and reads the answer to its end; the number of body bytes, or nullopt.
asio::awaitable<std::optional<std::size_t>> fetch(tcp::socket& socket, const std::string& head,
                                                  std::vector<char>& buffer) {
    std::error_code ec;
    co_await asio::async_write(socket, asio::buffer(head),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return std::nullopt;
    std::string start;
    std::size_t total = 0;
    std::optional<std::size_t> bodyStart;
    for (;;) {
        const std::size_t n = co_await socket.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        // The head may arrive split over several reads, so start grows until the blank line is
        // found. After that nothing more is copied, and the bulk of a download is merely counted.
        if (!bodyStart) {
            start.append(buffer.data(), n);
            const std::size_t end = start.find("\r\n\r\n");
            if (end != std::string::npos) {
                if (start.rfind("HTTP/1.1 200", 0) != 0)
                    co_return std::nullopt;
                // Offset of the first body byte, past the four bytes of the blank line. If
                // "\r\n\r\n" is found at 96, the body starts at 100, and a total of 1100 bytes
                // gives a body of 1000.
                bodyStart = end + 4;
            }
        }
        total += n;
        if (ec)
            break;
    }
    // A clean close is the one accepted ending. A reset, or a close before the head was complete,
    // gives nullopt rather than a short count.
    if (ec != asio::error::eof || !bodyStart)
        co_return std::nullopt;
    co_return total - *bodyStart;
}

// seconds has a meaning for the caller when ok is true; it stays 0 if the route could not be
// connected.
struct Download {
    bool ok = false;
    double seconds = 0;
};

// Runs one transfer on an io_context of its own, on the calling thread. io.run() returns once the
// coroutine has ended, so the lambda may capture the locals by reference.
Download download(const Route& route, std::uint16_t originPort, std::size_t bytes) {
    asio::io_context io;
    Download result;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            tcp::socket socket(io);
            std::vector<char> buffer(256 * 1024);
            // The clock starts before the connect, so setting up the route, including a CONNECT
            // exchange, is part of the measured time.
            const auto start = Clock::now();
            if (!co_await connectRoute(socket, route, originPort))
                co_return;
            const auto body = co_await fetch(
                socket, requestHead(route, originPort, "/bytes/" + std::to_string(bytes)), buffer);
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // The body must have exactly the requested length; a truncated or longer answer is a
            // failure, not a slower or faster result.
            result.ok = body && *body == bytes;
        },
        asio::detached);
    io.run();
    return result;
}

// All requests start at once; the time until the last one has its whole answer.
struct Burst {
    bool ok = false;
    double seconds = 0;
};

// Starts count coroutines on one io_context, run by the calling thread alone, so done, good and
// last need no locking. Each coroutine opens its own connection and shares just the request head.
Burst burst(const Route& route, std::uint16_t originPort, int count) {
    asio::io_context io;
    int done = 0;
    int good = 0;
    const std::string head = requestHead(route, originPort, "/hello");
    const auto start = Clock::now();
    Clock::time_point last = start;
    for (int i = 0; i < count; ++i) {
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                tcp::socket socket(io);
                std::vector<char> buffer(4096);
                bool ok = co_await connectRoute(socket, route, originPort);
                if (ok) {
                    const auto body = co_await fetch(socket, head, buffer);
                    // The answer is checked by its length against kHello, not by its content.
                    ok = body && *body == std::string_view(tesk::test::OriginServer::kHello).size();
                }
                // A failed request still counts as done and still moves last, but it leaves good
                // below count and so makes the whole burst not ok.
                good += ok ? 1 : 0;
                ++done;
                last = Clock::now();
            },
            asio::detached);
    }
    io.run();
    return {good == count && done == count, std::chrono::duration<double>(last - start).count()};
}

// CPU seconds a task (a thread, or a process's main thread) has used: utime and stime of its
// stat file, the fields after the parenthesised name.
double statCpu(const std::filesystem::path& statPath) {
    std::ifstream statFile(statPath);
    std::string stat;
    if (!std::getline(statFile, stat))
        return 0;
    // The name may itself contain spaces or parentheses, so the search is for the last ')'.
    // Skipping it and the following space leaves the state, field 3, as the first word.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // i is the field's number in the stat file, hence the start at 3; fields 14 and 15 are the two
    // that are added up.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds used so far by this process's threads, by thread name (Linux).
std::map<std::string, double> threadCpu() {
    std::map<std::string, double> cpu;
    std::error_code ec;
    // With ec passed, a directory that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        if (std::getline(commFile, comm))
            cpu[comm] += statCpu(task.path() / "stat");
    }
    return cpu;
}

// CPU seconds used so far by a server process and its direct children (nghttpx's worker,
// squid's helpers), every thread of each.
double processTreeCpu(pid_t root) {
    double total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        bool ours = pid == root;
        if (!ours) {
            std::ifstream statFile(entry.path() / "stat");
            std::string stat;
            if (!std::getline(statFile, stat))
                continue;
            // As in statCpu, the text after the last ')' begins with the state; the parent's pid
            // is the next field.
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            ours = parent == root;
        }
        if (!ours)
            continue;
        for (const auto& task : std::filesystem::directory_iterator(entry.path() / "task", ec))
            total += statCpu(task.path() / "stat");
    }
    return total;
}

// Works on its own copy, so the caller's order is kept. For an even number it takes the upper
// middle value: {1, 2, 3, 4} gives 3. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// tinyproxy in the foreground on a port of its own, stopped with the object.
class Tinyproxy {
public:
    // Failure is not thrown: if the program does not start or its pid file does not appear within
    // 30 seconds, the process is stopped, and the caller must ask running() before using the port.
    explicit Tinyproxy(const std::string& program) {
        port_ = freePort();
        const auto pidFile = folder_.path() / "tinyproxy.pid";
        std::ostringstream config;
        // MaxClients has to stay above the number of concurrent requests. 2000 leaves ample room
        // for the default burst of 200; a much larger --requests needs it raised as well.
        config << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 600\nMaxClients 2000\n"
               << "Allow 127.0.0.1\nLogLevel Critical\nDisableViaHeader Yes\n"
               << "PidFile \"" << pidFile.string() << "\"\n";
        const std::string configFile = folder_.write("tinyproxy.conf", config.str());
        // It writes its pid file once it listens: no need to knock on its port.
        if (!process_.start({program, "-d", "-c", configFile}) ||
            !tesk::test::waitForFile(pidFile, std::chrono::seconds(30)))
            process_.stop();
    }
    bool running() const { return process_.running(); }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return process_.pid(); }

private:
    // Members are destroyed in reverse order, so process_ goes before the folder that holds its
    // configuration and pid file. Keep folder_ declared first.
    tesk::test::ScratchFolder folder_{"bench-tinyproxy"};
    tesk::test::ChildProcess process_;
    std::uint16_t port_ = 0;
};

// Arguments are read as name and value pairs; a last name without a value is ignored. "--mib 64"
// sets 67,108,864 bytes. Zero, negative or non-numeric values leave the default in place and are
// reported with the same message as an unknown name.
Config parseArguments(int argc, char** argv) {
    Config config;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (name == "--mib" && value > 0)
            config.downloadBytes = std::size_t(value) << 20;
        else if (name == "--requests" && value > 0)
            config.concurrent = static_cast<int>(value);
        else if (name == "--rounds" && value > 0)
            config.rounds = static_cast<int>(value);
        else
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
    }
    return config;
}

// Points the tunnel core at node, unless it is there already; a new proxy period, like a user
// who picks another node.
void selectNode(const CoreNode* node) {
    static const CoreNode* current = nullptr;
    if (!node || node == current)
        return;
    current = node;
    // The options are set before the proxy is switched off and on, so that the new period begins
    // with the new port and CA file.
    TunnelOption("HivePort", std::to_string(node->port).c_str());
    TunnelOption("NodeCA", node->caFile.c_str());
    ProxyOff();
    ProxyOn();
}

// Route names as printed, and the ratios every figure is read against.
struct Figures {
    std::map<std::string, double> rate;    // Gbit/s of the download
    std::map<std::string, double> seconds; // the burst's median
};

// One figure against its baseline, and against its goal when it has one (goal nullptr: shown
// for comparison only).
void printRatio(const char* what, double value, double base, const char* goal = nullptr,
                double limit = 0, bool atMost = true) {
    if (value <= 0 || base <= 0) {
        std::printf("  %-58s not measured\n", what);
        return;
    }
    const double ratio = value / base;
    if (!goal) {
        std::printf("  %-58s %6.2fx\n", what, ratio);
        return;
    }
    const bool met = atMost ? ratio <= limit : ratio >= limit;
    std::printf("  %-58s %6.2fx  (goal %s, %s)\n", what, ratio, goal, met ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv) {
    const Config config = parseArguments(argc, argv);
    // Set when a route that was tried fails. A server left out or a goal missed does not touch it.
    bool failed = false;

    tesk::test::OriginServer origin(
        tesk::test::OriginServer::Options{tesk::test::OriginServer::Scheme::Http, 2});
    tesk::test::TestNode::Options nodeOptions;
    nodeOptions.threads = 4;
    tesk::test::TestNode node(nodeOptions);

    const std::string tinyproxyProgram = tesk::test::findProgram("tinyproxy");
    std::optional<Tinyproxy> tinyproxy;
    // nghttpx hands every request on to an HTTP proxy; a tinyproxy of its own, so that the
    // chain is one plain hop more than the baseline, like the baseline itself.
    std::optional<Tinyproxy> nghttpxBackend;
    if (!tinyproxyProgram.empty()) {
        tinyproxy.emplace(tinyproxyProgram);
        nghttpxBackend.emplace(tinyproxyProgram);
        // The two stand or fall together: if either did not start, both are dropped, and with no
        // backend nghttpx is left out further down too.
        if (!tinyproxy->running() || !nghttpxBackend->running()) {
            std::printf("tinyproxy did not start; its rows are left out\n");
            tinyproxy.reset();
            nghttpxBackend.reset();
        }
    } else {
        std::printf(
            "tinyproxy is not installed (apt-get install tinyproxy); its rows are left out\n");
    }

    // One authority signs the certificate that nghttpx and squid both present; its file is later
    // given to the core as NodeCA for those two nodes.
    tesk::test::TestCertificateAuthority ca;
    const tesk::test::PemPair certificate = ca.issueServerCertificate();
    std::optional<tesk::test::NghttpxNode> nghttpx;
    if (nghttpxBackend) {
        // A worker per loop thread of the core, as a node serving many clients would have.
        nghttpx.emplace(certificate, nghttpxBackend->port(), true, 4);
        if (!nghttpx->started()) {
            std::printf("%s; its rows are left out\n", nghttpx->error().c_str());
            nghttpx.reset();
        }
    } else {
        std::printf("nghttpx needs tinyproxy behind it; its rows are left out\n");
    }
    std::optional<tesk::test::SquidNode> squid;
    // squid gets the same UID and token that the core is given through TunnelOption below, so one
    // set of credentials serves for every node.
    squid.emplace(certificate, tesk::test::NodeCredentials{nodeOptions.uid, nodeOptions.token});
    if (!squid->started()) {
        std::printf("%s; its rows are left out\n", squid->error().c_str());
        squid.reset();
    }

    // The port goes into the environment before the core's loop is started, and the core's routes
    // below connect to this same number.
    const std::uint16_t proxyPort = freePort();
    ::setenv("TESK_CORE_PROXY_PORT", std::to_string(proxyPort).c_str(), 1);
    ProxyNewLoopWithoutStatus();
    // These options are common to all nodes, which all listen on loopback. What differs from node
    // to node, the port and the CA file, is set by selectNode.
    TunnelOption("HiveIP", "127.0.0.1");
    TunnelOption("Hive", "localhost");
    TunnelOption("UID", nodeOptions.uid.c_str());
    TunnelOption("Token", nodeOptions.token.c_str());
    TunnelOption("Device", nodeOptions.device.c_str());

    // Routes keep pointers to these three objects, so they must live as long as routes does. A
    // node that did not start gets port 0, but no route is made for it.
    const CoreNode testNode{"test node", node.port(), node.caFile()};
    const CoreNode nghttpxNode{"nghttpx", nghttpx ? nghttpx->port() : std::uint16_t(0),
                               ca.certificateFile()};
    const CoreNode squidNode{"squid", squid ? squid->tlsPort() : std::uint16_t(0),
                             ca.certificateFile()};

    // The order of the routes matters: direct and then tinyproxy are measured first, because later
    // rows are divided by their figures as they are printed.
    const Route direct{"direct", std::nullopt};
    // Built even without tinyproxy, since its name is the key for looking up the baseline; in that
    // case it is not added to routes.
    const Route viaTinyproxy{"tinyproxy, plain hop",
                             tinyproxy ? std::optional(tinyproxy->port()) : std::nullopt};
    std::vector<Route> routes{direct};
    if (tinyproxy)
        routes.push_back(viaTinyproxy);
    // target is taken by reference so that &target is the address of the CoreNode in main, not of
    // a copy that dies with the call.
    const auto addCore = [&](const CoreNode& target, const std::string& name) {
        routes.push_back({"tesk-core + " + name, proxyPort, false, &target});
        routes.push_back({"tesk-core CONNECT + " + name, proxyPort, true, &target});
    };
    addCore(testNode, "test node (HTTP/1.1)");
    if (nghttpx)
        addCore(nghttpxNode, "nghttpx (HTTP/2) + tinyproxy");
    if (squid)
        addCore(squidNode, "squid (HTTP/1.1)");
    // These must match, character for character, the names addCore puts together, such as
    // "tesk-core + " and "squid (HTTP/1.1)". After a mismatch the summary would say "not measured"
    // although the route ran.
    const std::string nghttpxChain = "tesk-core + nghttpx (HTTP/2) + tinyproxy";
    const std::string nghttpxConnect = "tesk-core CONNECT + nghttpx (HTTP/2) + tinyproxy";
    const std::string squidChain = "tesk-core + squid (HTTP/1.1)";
    const std::string squidConnect = "tesk-core CONNECT + squid (HTTP/1.1)";

    // CPU of the servers outside this process, read beside this process's threads.
    std::vector<std::pair<std::string, pid_t>> servers;
    if (tinyproxy)
        servers.emplace_back("tinyproxy", tinyproxy->pid());
    if (nghttpxBackend)
        servers.emplace_back("tinyproxy-behind-nghttpx", nghttpxBackend->pid());
    if (nghttpx)
        servers.emplace_back("nghttpx", nghttpx->pid());
    if (squid)
        servers.emplace_back("squid", squid->pid());
    // A snapshot of running totals; the difference between two of them is the CPU used in between.
    // A server's entry replaces a thread entry of the same name, so the labels must differ from
    // this process's thread names.
    const auto cpuNow = [&] {
        auto cpu = threadCpu();
        for (const auto& [name, pid] : servers)
            cpu[name] = processTreeCpu(pid);
        return cpu;
    };

    Figures figures;
    std::printf("\nDownload of %zu MiB from a loopback origin (best of 3)\n",
                config.downloadBytes >> 20);
    std::printf("  %-50s %10s %10s %13s\n", "route", "Gbit/s", "vs direct", "vs tinyproxy");
    for (const Route& route : routes) {
        selectNode(route.node);
        double best = 0;
        for (int i = 0; i < 3; ++i) {
            const Download result = download(route, origin.port(), config.downloadBytes);
            // One failure discards the earlier attempts too: best goes back to 0, and the route
            // gets neither a row of figures nor an entry in figures.rate.
            if (!result.ok) {
                std::printf("  %-50s failed\n", route.name.c_str());
                failed = true;
                best = 0;
                break;
            }
            // Bytes to bits, then to units of 10^9: 512 MiB in 2 seconds is 2.15 Gbit/s.
            best = std::max(best, double(config.downloadBytes) * 8 / result.seconds / 1e9);
        }
        if (best <= 0)
            continue;
        figures.rate[route.name] = best;
        // If the direct route failed, this lookup adds a 0 entry, and the column shows 0.000
        // instead of dividing by it.
        const double directRate = figures.rate[direct.name];
        const double tinyRate =
            figures.rate.count(viaTinyproxy.name) ? figures.rate[viaTinyproxy.name] : 0;
        char versusTinyproxy[32] = "-";
        if (tinyRate > 0)
            std::snprintf(versusTinyproxy, sizeof versusTinyproxy, "%.3f", best / tinyRate);
        std::printf("  %-50s %10.2f %10.3f %13s\n", route.name.c_str(), best,
                    directRate > 0 ? best / directRate : 0.0, versusTinyproxy);
    }

    std::printf(
        "\n%d concurrent small requests, each on its own connection (median of %d rounds)\n",
        config.concurrent, config.rounds);
    std::printf("  %-50s %10s %10s %13s\n", "route", "ms", "requests/s", "vs tinyproxy");
    for (const Route& route : routes) {
        if (route.connect)
            continue;
        // The node is chosen before the first CPU snapshot, so work already done for the switch is
        // not charged to the requests.
        selectNode(route.node);
        std::vector<double> times;
        const auto cpuBefore = cpuNow();
        for (int i = 0; i < config.rounds; ++i) {
            const Burst result = burst(route, origin.port(), config.concurrent);
            if (!result.ok) {
                std::printf("  %-50s failed\n", route.name.c_str());
                failed = true;
                break;
            }
            times.push_back(result.seconds);
        }
        // After a failed round there are fewer times than rounds; the route is skipped, so median
        // gets a full set.
        if (times.size() != std::size_t(config.rounds))
            continue;
        const double seconds = median(times);
        const auto cpuAfter = cpuNow();
        std::string cpuText;
        // A thread that first appears during the bursts counts from 0. Entries that did not grow
        // are left out. 0.05 seconds used over 5 rounds of 200 requests prints as 50 microseconds
        // per request. The load generator's own thread is among the entries.
        for (const auto& [name, after] : cpuAfter) {
            const auto before = cpuBefore.find(name);
            const double used = after - (before == cpuBefore.end() ? 0.0 : before->second);
            if (used > 0) {
                char part[96];
                std::snprintf(part, sizeof part, " %s %.0f", name.c_str(),
                              used * 1e6 / (config.rounds * config.concurrent));
                cpuText += part;
            }
        }
        // Stored before the baseline is looked up, so tinyproxy's own row compares with itself and
        // shows 1.00.
        figures.seconds[route.name] = seconds;
        const double tinySeconds =
            figures.seconds.count(viaTinyproxy.name) ? figures.seconds[viaTinyproxy.name] : 0;
        if (tinySeconds > 0)
            std::printf("  %-50s %10.1f %10.0f %13.2f\n", route.name.c_str(), seconds * 1e3,
                        config.concurrent / seconds, seconds / tinySeconds);
        else
            std::printf("  %-50s %10.1f %10.0f %13s\n", route.name.c_str(), seconds * 1e3,
                        config.concurrent / seconds, "-");
        std::printf("  %-50s CPU us per request:%s\n", "", cpuText.c_str());
    }

    // Checks with count first, so asking for a missing route adds no entry; the 0.0 it returns
    // makes printRatio say "not measured".
    const auto rate = [&](const std::string& name) {
        return figures.rate.count(name) ? figures.rate[name] : 0.0;
    };
    const auto time = [&](const std::string& name) {
        return figures.seconds.count(name) ? figures.seconds[name] : 0.0;
    };
    std::printf("\nAgainst tinyproxy in this run\n");
    printRatio("burst, nghttpx (HTTP/2) as the node", time(nghttpxChain), time(viaTinyproxy.name),
               "<= 1.5x", 1.5, true);
    // No goal is passed, so this ratio is printed for comparison without a verdict.
    printRatio("burst, squid (HTTP/1.1) as the node", time(squidChain), time(viaTinyproxy.name));
    printRatio("throughput, nghttpx (HTTP/2) as the node", rate(nghttpxChain),
               rate(viaTinyproxy.name), ">= 0.8x", 0.8, false);
    printRatio("throughput, nghttpx (HTTP/2) as the node, CONNECT", rate(nghttpxConnect),
               rate(viaTinyproxy.name), ">= 0.8x", 0.8, false);
    printRatio("throughput, squid (HTTP/1.1) as the node", rate(squidChain),
               rate(viaTinyproxy.name), ">= 0.8x", 0.8, false);
    printRatio("throughput, squid (HTTP/1.1) as the node, CONNECT", rate(squidConnect),
               rate(viaTinyproxy.name), ">= 0.8x", 0.8, false);

    // Switches the proxy off while the nodes and the origin still exist; they are destroyed when
    // main returns. The exit status is 1 if any tried route failed.
    ProxyOff();
    return failed ? 1 : 0;
}
