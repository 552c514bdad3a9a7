// Measures the tunnel core's proxy on loopback: one large download, and a burst of concurrent
// small requests, each through the whole chain (proxy, TLS to the test node, origin) beside the
// same done directly and through tinyproxy's single plain hop. Every figure is a ratio against
// a baseline measured in the same run.

#include "tesk_core.h"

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

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include <thread>
#include <vector>

extern char** environ;

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Config {
    std::size_t downloadBytes = std::size_t(512) << 20;
    int concurrent = 200;
    int rounds = 5;
};

// How a request reaches the origin.
struct Route {
    std::string name;
    std::optional<std::uint16_t> proxyPort; // none: straight to the origin
    bool connect = false;                   // CONNECT first, then an origin-form request
};

std::uint16_t freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

bool waitForListener(std::uint16_t port, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        asio::io_context io;
        tcp::socket socket(io);
        std::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), port}, ec);
        if (!ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
    socket.set_option(tcp::no_delay(true), ec);
    if (!route.connect)
        co_return true;
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(originPort) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(connect),
                               asio::redirect_error(asio::use_awaitable, ec));
    std::string answer;
    char byte;
    // Byte by byte, so nothing of the origin's answer is taken for the proxy's.
    while (!ec && answer.find("\r\n\r\n") == std::string::npos)
        if (co_await socket.async_read_some(asio::buffer(&byte, 1),
                                            asio::redirect_error(asio::use_awaitable, ec)) == 1)
            answer.push_back(byte);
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
        if (!bodyStart) {
            start.append(buffer.data(), n);
            const std::size_t end = start.find("\r\n\r\n");
            if (end != std::string::npos) {
                if (start.rfind("HTTP/1.1 200", 0) != 0)
                    co_return std::nullopt;
                bodyStart = end + 4;
            }
        }
        total += n;
        if (ec)
            break;
    }
    if (ec != asio::error::eof || !bodyStart)
        co_return std::nullopt;
    co_return total - *bodyStart;
}

struct Download {
    bool ok = false;
    double seconds = 0;
};

Download download(const Route& route, std::uint16_t originPort, std::size_t bytes) {
    asio::io_context io;
    Download result;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            tcp::socket socket(io);
            std::vector<char> buffer(256 * 1024);
            const auto start = Clock::now();
            if (!co_await connectRoute(socket, route, originPort))
                co_return;
            const auto body = co_await fetch(
                socket, requestHead(route, originPort, "/bytes/" + std::to_string(bytes)), buffer);
            result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
                    ok = body && *body == std::string_view(tesk::test::OriginServer::kHello).size();
                }
                good += ok ? 1 : 0;
                ++done;
                last = Clock::now();
            },
            asio::detached);
    }
    io.run();
    return {good == count && done == count, std::chrono::duration<double>(last - start).count()};
}

// CPU seconds used so far by this process's threads, by thread name (Linux).
std::map<std::string, double> threadCpu() {
    std::map<std::string, double> cpu;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream commFile(task.path() / "comm");
        std::ifstream statFile(task.path() / "stat");
        std::string comm;
        std::string stat;
        if (!std::getline(commFile, comm) || !std::getline(statFile, stat))
            continue;
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14)
                ticks += std::strtod(field.c_str(), nullptr);
        }
        cpu[comm] += ticks / tick;
    }
    return cpu;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/usr/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// tinyproxy in the foreground on a port of its own; stopped with the object.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::string& program) {
        port_ = freePort();
        dir_ = std::filesystem::temp_directory_path() /
               ("bench-tinyproxy-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto config = dir_ / "tinyproxy.conf";
        std::ofstream(config) << "Port " << port_
                              << "\nListen 127.0.0.1\nTimeout 600\nMaxClients 2000\n"
                              << "Allow 127.0.0.1\nLogLevel Critical\nLogFile \""
                              << (dir_ / "tinyproxy.log").string() << "\"\nDisableViaHeader Yes\n";
        std::string configText = config.string();
        char dashD[] = "-d";
        char dashC[] = "-c";
        std::string programCopy = program;
        char* argv[] = {programCopy.data(), dashD, dashC, configText.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        if (pid_ > 0 && !waitForListener(port_, std::chrono::seconds(10))) {
            stop();
        }
    }
    ~Tinyproxy() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    // CPU seconds the tinyproxy process has used so far.
    double cpuSeconds() const {
        std::ifstream statFile("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat;
        if (!std::getline(statFile, stat))
            return 0;
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14)
                ticks += std::strtod(field.c_str(), nullptr);
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::filesystem::path dir_;
};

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

} // namespace

int main(int argc, char** argv) {
    const Config config = parseArguments(argc, argv);
    bool failed = false;

    tesk::test::OriginServer origin(
        tesk::test::OriginServer::Options{tesk::test::OriginServer::Scheme::Http, 2});
    tesk::test::TestNode::Options nodeOptions;
    nodeOptions.threads = 4;
    tesk::test::TestNode node(nodeOptions);

    const std::uint16_t proxyPort = freePort();
    ::setenv("TESK_CORE_PROXY_PORT", std::to_string(proxyPort).c_str(), 1);
    ProxyNewLoopWithoutStatus();
    TunnelOption("HiveIP", "127.0.0.1");
    TunnelOption("HivePort", std::to_string(node.port()).c_str());
    TunnelOption("Hive", "localhost");
    TunnelOption("NodeCA", node.caFile().c_str());
    TunnelOption("UID", nodeOptions.uid.c_str());
    TunnelOption("Token", nodeOptions.token.c_str());
    TunnelOption("Device", nodeOptions.device.c_str());
    ProxyOn();

    const std::string tinyproxyProgram = findProgram("tinyproxy");
    std::optional<Tinyproxy> tinyproxy;
    if (!tinyproxyProgram.empty()) {
        tinyproxy.emplace(tinyproxyProgram);
        if (!tinyproxy->running()) {
            std::printf("tinyproxy did not start; its rows are left out\n");
            tinyproxy.reset();
        }
    } else {
        std::printf(
            "tinyproxy is not installed (apt-get install tinyproxy); its rows are left out\n");
    }

    const Route direct{"direct", std::nullopt, false};
    const Route viaTinyproxy{"tinyproxy, plain hop",
                             tinyproxy ? std::optional(tinyproxy->port()) : std::nullopt, false};
    const Route chain{"tesk-core + TLS node", proxyPort, false};
    const Route chainConnect{"tesk-core CONNECT + TLS node", proxyPort, true};
    std::vector<Route> routes{direct};
    if (tinyproxy)
        routes.push_back(viaTinyproxy);
    routes.push_back(chain);
    routes.push_back(chainConnect);

    std::printf("\nDownload of %zu MiB from a loopback origin (best of 3)\n",
                config.downloadBytes >> 20);
    std::printf("  %-30s %12s %12s\n", "route", "Gbit/s", "vs direct");
    double directRate = 0;
    double chainRate = 0;
    for (const Route& route : routes) {
        double best = 0;
        for (int i = 0; i < 3; ++i) {
            const Download result = download(route, origin.port(), config.downloadBytes);
            if (!result.ok) {
                std::printf("  %-30s failed\n", route.name.c_str());
                failed = true;
                break;
            }
            best = std::max(best, double(config.downloadBytes) * 8 / result.seconds / 1e9);
        }
        if (route.name == direct.name)
            directRate = best;
        if (route.name == chain.name)
            chainRate = best;
        std::printf("  %-30s %12.2f %12.3f\n", route.name.c_str(), best,
                    directRate > 0 ? best / directRate : 0.0);
    }

    std::printf(
        "\n%d concurrent small requests, each on its own connection (median of %d rounds)\n",
        config.concurrent, config.rounds);
    std::printf("  %-30s %12s %12s %14s\n", "route", "ms", "requests/s", "vs tinyproxy");
    double tinyproxySeconds = 0;
    double chainSeconds = 0;
    for (const Route& route : routes) {
        if (route.connect)
            continue;
        std::vector<double> times;
        auto cpuBefore = threadCpu();
        if (tinyproxy)
            cpuBefore["tinyproxy"] = tinyproxy->cpuSeconds();
        for (int i = 0; i < config.rounds; ++i) {
            const Burst result = burst(route, origin.port(), config.concurrent);
            if (!result.ok) {
                std::printf("  %-30s failed\n", route.name.c_str());
                failed = true;
                break;
            }
            times.push_back(result.seconds);
        }
        if (times.empty())
            continue;
        const double seconds = median(times);
        auto cpuAfter = threadCpu();
        if (tinyproxy)
            cpuAfter["tinyproxy"] = tinyproxy->cpuSeconds();
        std::string cpuText;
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
        if (route.name == viaTinyproxy.name)
            tinyproxySeconds = seconds;
        if (route.name == chain.name)
            chainSeconds = seconds;
        if (tinyproxySeconds > 0)
            std::printf("  %-30s %12.1f %12.0f %14.2f\n", route.name.c_str(), seconds * 1e3,
                        config.concurrent / seconds, seconds / tinyproxySeconds);
        else
            std::printf("  %-30s %12.1f %12.0f %14s\n", route.name.c_str(), seconds * 1e3,
                        config.concurrent / seconds, "-");
        std::printf("  %-30s CPU us per request, by thread:%s\n", "", cpuText.c_str());
    }

    std::printf("\nTargets: the whole chain at least 1 Gbit/s (%s: %.2f Gbit/s)",
                chainRate >= 1.0 ? "met" : "missed", chainRate);
    if (tinyproxySeconds > 0)
        std::printf("; the burst within twice tinyproxy's time (%s: %.2fx)\n",
                    chainSeconds <= 2 * tinyproxySeconds ? "met" : "missed",
                    chainSeconds / tinyproxySeconds);
    else
        std::printf("; the burst against tinyproxy not measured\n");

    ProxyOff();
    return failed ? 1 : 0;
}
