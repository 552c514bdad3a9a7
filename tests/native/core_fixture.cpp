/*
 * Lets native tests drive the core library and watch it from outside, either loaded into the test
 * process or run in a child process that takes one command per line. Requests go through its proxy
 * by way of curl or plain sockets, and the answers are handed back for comparison. Two local peers
 * play the far side: one relays, ignores or drops connections, the other leaves them unanswered.
 * Failures come back as values, such as a null pointer, an empty optional or a text naming the
 * trouble, so the caller has to check them.
 */
#include "core_fixture.h"

#include "support/loopback_server.h"
#include "support/origin_server.h"
#include "support/reserved_port.h"
#include "support/test_node.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <future>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesk::test::native {

QString libraryPath() {
    return QStringLiteral(TESK_CORE_LIBRARY);
}

// Loads once: the first call runs the lambda and later calls return the same outcome, a failure
// included. The pointer refers to static storage, so the caller doesn't own it. The lambda writes
// loadError, which is why that is declared first.
const CoreLibrary* core(QString* error) {
    static QString loadError;
    static const std::optional<CoreLibrary> library = []() -> std::optional<CoreLibrary> {
        // Before anything can switch the proxy on: this process's proxy gets a port of its
        // own, so tests never depend on the fixed port being free.
        CoreLibrary lib;
        lib.proxyPort = freePort();
        qputenv("TESK_CORE_PROXY_PORT", QByteArray::number(lib.proxyPort));
        // Never closed: the library stops its loop in an exit handler of its own.
        void* handle = dlopen(TESK_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        // RTLD_NOW makes unresolved functions fail here, with a text from dlerror, and not at
        // their first call.
        if (!handle) {
            loadError = QString::fromLocal8Bit(dlerror());
            return std::nullopt;
        }
        bool complete = true;
        // The cast takes its type from the slot, so the member's declaration must match the
        // exported function; dlsym can't check that. Missing names are collected, not returned at
        // the first one, so a single run reports them all.
        const auto resolve = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            if (!slot) {
                loadError += QStringLiteral("missing %1; ").arg(QLatin1String(name));
                complete = false;
            }
        };
        resolve(lib.tunnelInit, "TunnelInit");
        resolve(lib.tunnelProperty, "TunnelProperty");
        resolve(lib.tunnelOption, "TunnelOption");
        resolve(lib.proxyNewLoop, "ProxyNewLoopWithoutStatus");
        resolve(lib.tunnelAndProxyNewLoop, "TunnelAndProxyNewLoopWithoutStatus");
        resolve(lib.tunnelOn, "TunnelOn");
        resolve(lib.tunnelOff, "TunnelOff");
        resolve(lib.proxyOn, "ProxyOn");
        resolve(lib.proxyOff, "ProxyOff");
        resolve(lib.getDeviceId, "GetDeviceID");
        resolve(lib.tunnelVersion, "TunnelVersion");
        resolve(lib.repairNetwork, "RepairNetwork");
        if (!complete)
            return std::nullopt;
        return lib;
    }();
    if (error)
        *error = loadError;
    return library ? &*library : nullptr;
}

QByteArray nodeUid() {
    return "alice.7";
}
QByteArray nodeToken() {
    return "t0ken-5ecret-9f3a";
}
QByteArray nodeDevice() {
    return "device-42";
}

// Points the library at a local node and gives it the fixed identity from the functions above, so
// that a test can compare against the same values.
void useNode(const CoreLibrary& lib, const TestNode& node) {
    lib.option("HiveIP", "127.0.0.1");
    lib.option("HivePort", QByteArray::number(node.port()));
    lib.option("Hive", "localhost");
    lib.option("NodeCA", QByteArray::fromStdString(node.caFile()));
    lib.option("UID", nodeUid());
    lib.option("Token", nodeToken());
    lib.option("Device", nodeDevice());
}

quint16 freePort() {
    return reservedLoopbackPort();
}

// Empty stands for an unreadable file, broken JSON and an absent group or name alike. The value
// itself must be a JSON string, since get throws on other types.
QByteArray buildSetting(const char* group, const char* name) {
    QFile file(QStringLiteral(TESK_SETTINGS_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The false turns parse exceptions off. Broken text then gives a discarded value, for which
    // contains is false, so the next check covers it too.
    const auto settings = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!settings.contains(group) || !settings.at(group).contains(name))
        return {};
    return QByteArray::fromStdString(settings.at(group).at(name).get<std::string>());
}

// Blocks until curl ends. If curl can't be started or has to be killed, the result keeps its
// default values.
CurlResult curl(const QStringList& arguments, int timeoutMs) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the route depends on the arguments alone. The -q below does the same
    // for a user's curlrc and has to stay curl's first argument to work.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    static const QByteArray kMarker = "\n@@curl-write-out@@";
    // Whole seconds only: 2500 ms becomes 2. Below 1000 it becomes 0, which curl takes as no
    // limit, and the wait further down is then the only bound.
    QStringList all{QStringLiteral("-q"),
                    QStringLiteral("-sS"),
                    QStringLiteral("--max-time"),
                    QString::number(timeoutMs / 1000),
                    QStringLiteral("-w"),
                    QString::fromLatin1(kMarker) + QStringLiteral("%{http_code} %{http_connect}")};
    all += arguments;
    process.start(QStringLiteral("curl"), all);
    CurlResult result;
    if (!process.waitForStarted(30000))
        return result;
    // Ends curl's standard input, so a curl told to read from it sees the end at once and doesn't
    // wait.
    process.closeWriteChannel();
    // The extra 30 seconds let curl reach its own limit first, which yields an exit code and an
    // error text; the kill is for a curl that hangs beyond that.
    if (!process.waitForFinished(timeoutMs + 30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    QByteArray out = process.readAllStandardOutput();
    result.errorText = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // curl prints the marker after the body, so the last match is the right one even if the body
    // contains the same text. Output "hi", marker, "200 000" gives body "hi", httpCode 200 and
    // connectCode 0, as no CONNECT was made.
    const qsizetype at = out.lastIndexOf(kMarker);
    if (at >= 0) {
        const QList<QByteArray> codes = out.mid(at + kMarker.size()).split(' ');
        result.httpCode = codes.value(0).toInt();
        result.connectCode = codes.value(1).toInt();
        out.truncate(at);
    }
    result.body = out;
    return result;
}

// With this option curl sends CONNECT for https URLs and asks the proxy directly for http ones, so
// the URL in the arguments decides which path is tested.
CurlResult curlThrough(quint16 port, const QStringList& arguments, int timeoutMs) {
    QStringList all{QStringLiteral("-x"), QStringLiteral("http://127.0.0.1:%1").arg(port)};
    all += arguments;
    return curl(all, timeoutMs);
}

// Returns an empty string on success, otherwise what went wrong. Both directions compare against
// the same generated payload: a download fetches it, an upload sends it and expects it echoed
// back.
QString transferThrough(quint16 port, const OriginServer& server, bool upload, int size,
                        const QString& scratchDir) {
    const QByteArray expected =
        QByteArray::fromStdString(OriginServer::payload(static_cast<std::size_t>(size)));
    QStringList arguments;
    const std::string ca = server.caFile();
    if (!ca.empty())
        arguments << "--cacert" << QString::fromStdString(ca);
    if (upload) {
        const QString file = scratchDir + QStringLiteral("/upload.bin");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(expected) != expected.size())
            return QStringLiteral("the upload could not be written to ") + file;
        // Closing flushes QFile's buffer; curl is another process and would otherwise read a short
        // file.
        out.close();
        // Plain --data would strip line breaks from the file and change the payload.
        arguments << "--data-binary"
                  << "@" + file << QString::fromStdString(server.url("/echo"));
    } else {
        arguments << QString::fromStdString(server.url("/bytes/" + std::to_string(size)));
    }
    const CurlResult result = curlThrough(port, arguments);
    if (result.exitCode != 0)
        return QString::fromLocal8Bit(result.errorText);
    if (result.httpCode != 200)
        return QStringLiteral("status %1").arg(result.httpCode);
    // The message holds sizes only, so two equal numbers in it mean that the content differs.
    if (result.body != expected)
        return QStringLiteral("%1 bytes arrived, not the %2 sent")
            .arg(result.body.size())
            .arg(expected.size());
    return {};
}

// Returns with the clients started, not finished. The caller must keep the vector and wait on its
// entries, since destroying a running QProcess kills it.
std::vector<std::unique_ptr<QProcess>> curlsAtOnce(quint16 port, int count,
                                                   const OriginServer& plain,
                                                   const OriginServer& secure,
                                                   const std::string& path) {
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<QProcess>();
        QStringList arguments{"-q",  "-sS", "--max-time",
                              "120", "-x",  QStringLiteral("http://127.0.0.1:%1").arg(port)};
        // Odd indexes go to the secure server, even ones to the plain one: a count of 5 makes 3
        // plain and 2 secure clients.
        if (i % 2)
            arguments << "--cacert" << QString::fromStdString(secure.caFile())
                      << QString::fromStdString(secure.url(path));
        else
            arguments << QString::fromStdString(plain.url(path));
        process->start("curl", arguments);
        clients.push_back(std::move(process));
    }
    return clients;
}

// On success the socket stays connected and carries the tunnel's bytes from here on. Whatever
// arrives together with the answer's head is consumed here, so the origin should wait for the
// client to speak first.
bool openTunnelThrough(QTcpSocket& socket, quint16 port, quint16 originPort) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(30000))
        return false;
    socket.write("CONNECT 127.0.0.1:" + QByteArray::number(originPort) +
                 " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200 ");
}

// Reads until the peer closes or the time is up and returns what came by then. An empty array
// means connected but unanswered; nullopt means no connection.
std::optional<QByteArray> rawExchange(quint16 port, const QByteArray& request, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(request);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        // Data may already have been buffered while waiting for the write, and waitForReadyRead
        // reports only new data, hence the second condition.
        if (socket.waitForReadyRead(100) || socket.bytesAvailable() > 0)
            answer += socket.readAll();
    }
    // A peer that sends and closes at once ends the loop with bytes still buffered.
    answer += socket.readAll();
    return answer;
}

// Ends the sending side after the request and goes on reading, so the other side sees end of input
// while the connection still takes its answer. Any failure up to that point gives nullopt.
std::optional<QByteArray> halfClosedExchange(quint16 port, const QByteArray& request,
                                             int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The chain stops at the first step that fails, and a short send counts as failure.
    // MSG_NOSIGNAL turns a peer's early close into an error instead of a SIGPIPE that would end
    // the test process.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) !=
            ssize_t(request.size()) ||
        ::shutdown(fd, SHUT_WR) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    std::array<char, 16384> buffer;
    while (timer.elapsed() < timeoutMs) {
        pollfd readable{fd, POLLIN, 0};
        // Waits only for what is left: with a timeout of 5000 and 1200 elapsed, poll gets 3800.
        if (::poll(&readable, 1, int(timeoutMs - timer.elapsed())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero is the peer's end, negative an error such as a reset; either way the bytes received
        // so far are returned.
        if (n <= 0)
            break;
        answer.append(buffer.data(), n);
    }
    ::close(fd);
    return answer;
}

// The address must be numeric, as QHostAddress resolves no names.
bool canConnect(const QString& address, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), port);
    return socket.waitForConnected(10000);
}

LibraryHost::LibraryHost(quint16 proxyPort, const QStringList& extraEnvironment,
                         int descriptorLimit) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESK_CORE_PROXY_PORT"), QString::number(proxyPort));
    // Entries have the form NAME=value and are split at the first equals sign, so A=b=c sets A to
    // "b=c". They are inserted last and can replace inherited variables and the port above.
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
    process_.setProcessEnvironment(environment);
    if (descriptorLimit > 0) {
        // Runs in the child between fork and exec, so the test process keeps its own limit.
        // Setting the hard limit as well keeps an unprivileged child from raising it again. Zero
        // or less leaves the inherited limit.
        process_.setChildProcessModifier([descriptorLimit] {
            const rlimit limit{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    process_.start(QStringLiteral(TESK_NATIVE_HOST), {libraryPath()});
    started_ = process_.waitForStarted(30000);
}

LibraryHost::~LibraryHost() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

// The answer is recognised by the command's first word: "option UID x" waits for "ok option".
// Output before that line becomes lastOutput_, output after it stays in stdout_ for the next
// command.
bool LibraryHost::command(const QByteArray& line, int timeoutMs) {
    const QByteArray expected = "ok " + line.split(' ').value(0) + "\n";
    process_.write(line + "\n");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        stdout_ += process_.readAllStandardOutput();
        stderr_ += process_.readAllStandardError();
        const qsizetype at = stdout_.indexOf(expected);
        if (at >= 0) {
            lastOutput_ = stdout_.left(at);
            stdout_.remove(0, at + expected.size());
            return true;
        }
        // Checked after reading, so an answer written just before the process ended still counts.
        if (process_.state() == QProcess::NotRunning)
            return false;
        process_.waitForReadyRead(100);
    }
    return false;
}

// True means the process ended within the time, whatever its exit code. It is false on a timeout
// and also if the process had already ended before the call.
bool LibraryHost::exit(int timeoutMs) {
    process_.write("exit\n");
    process_.closeWriteChannel();
    const bool ended = process_.waitForFinished(timeoutMs);
    stdout_ += process_.readAllStandardOutput();
    stderr_ += process_.readAllStandardError();
    return ended;
}

// Returns everything gathered since the start; nothing is cleared between calls.
QByteArray LibraryHost::errorOutput() {
    stderr_ += process_.readAllStandardError();
    return stderr_;
}

// Each accepted connection runs through serve, which picks its behaviour once, at the start. The
// atomics are set from the test's thread; relayed has no lock and must be touched on the server's
// thread only.
struct NodeStandIn::Impl {
    using tcp = asio::ip::tcp;

    LoopbackServer server;
    std::atomic<Mode> mode;
    std::atomic<int> drops{0};
    quint16 relayPort = 0;
    std::atomic<bool> frozen{false};
    // Both sides of every relayed connection, for cutAll; on the server's thread.
    std::vector<std::weak_ptr<tcp::socket>> relayed;

    // Reads and drops whatever comes until the peer ends.
    template <class Stream> static asio::awaitable<void> ignore(Stream& stream) {
        std::array<char, 4096> buffer;
        std::error_code ec;
        while (!ec)
            co_await stream.async_read_some(asio::buffer(buffer),
                                            asio::redirect_error(asio::use_awaitable, ec));
    }

    // Copies one direction; a relayed connection has two of these. The end of either direction
    // closes both sockets, which also wakes the other copy's pending read. The shared pointers
    // keep the sockets alive, while frozen must outlive the coroutine.
    static asio::awaitable<void> pipe(std::shared_ptr<tcp::socket> from,
                                      std::shared_ptr<tcp::socket> to,
                                      const std::atomic<bool>& frozen) {
        std::array<char, 16384> buffer;
        std::error_code ec;
        while (!ec) {
            const std::size_t n = co_await from->async_read_some(
                asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
            std::error_code writeError;
            // Keeps reading but throws the bytes away, so both ends see an open connection on
            // which nothing arrives.
            if (frozen)
                continue;
            if (n > 0)
                co_await asio::async_write(*to, asio::buffer(buffer.data(), n),
                                           asio::redirect_error(asio::use_awaitable, writeError));
            if (writeError)
                break;
        }
        std::error_code ignored;
        // The other direction may have closed these already; the error_code overload keeps that
        // from throwing.
        from->close(ignored);
        to->close(ignored);
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        std::error_code ec;
        int left = drops.load();
        // Takes one drop without going below zero; a failed exchange reloads left. With drops at
        // 2, two connections see 2 and 1 and are closed, and the third sees 0 and follows the
        // mode.
        while (left > 0 && !drops.compare_exchange_weak(left, left - 1)) {
        }
        const Mode now = left > 0 ? Mode::Gone : mode.load();
        switch (now) {
        case Mode::Gone:
            socket.close(ec);
            co_return;
        case Mode::Silent:
            co_await ignore(socket);
            co_return;
        case Mode::SilentAfterTls: {
            // The handshake is completed, so the client gets a working TLS session and then no
            // answer in it.
            asio::ssl::stream<tcp::socket> stream(std::move(socket), server.tls());
            co_await stream.async_handshake(asio::ssl::stream_base::server,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (!ec)
                co_await ignore(stream);
            co_return;
        }
        // Bytes are copied unopened, so a TLS session through the relay is between the client and
        // the server at relayPort.
        case Mode::Relay:
            break;
        }
        auto client = std::make_shared<tcp::socket>(std::move(socket));
        auto node = std::make_shared<tcp::socket>(server.io());
        co_await node->async_connect({asio::ip::address_v4::loopback(), relayPort},
                                     asio::redirect_error(asio::use_awaitable, ec));
        // Returning releases the last reference to the client socket, so the client sees its
        // connection close.
        if (ec)
            co_return;
        relayed.push_back(client);
        relayed.push_back(node);
        asio::co_spawn(server.io(), pipe(client, node, frozen), asio::detached);
        asio::co_spawn(server.io(), pipe(node, client, frozen), asio::detached);
    }
};

NodeStandIn::NodeStandIn(Mode mode, quint16 relayPort, const PemPair* certificate)
    : d(std::make_unique<Impl>()) {
    // Everything is set before start, because a connection may be served as soon as the port is
    // open.
    d->mode = mode;
    d->relayPort = relayPort;
    if (certificate)
        d->server.useCertificate(*certificate);
    d->server.start(
        [impl = d.get()](Impl::tcp::socket socket) { return impl->serve(std::move(socket)); }, 1,
        "test-stand-in");
}

NodeStandIn::~NodeStandIn() {
    // The coroutines use Impl's members, so the server has to stop before Impl is destroyed.
    d->server.stop();
}

quint16 NodeStandIn::port() const {
    return d->server.port();
}

// Affects connections served from now on; those already running keep the mode they began with.
void NodeStandIn::setMode(Mode mode) {
    d->mode = mode;
}

// Replaces the number still outstanding and doesn't add to it. These drops come before the mode,
// whatever it is.
void NodeStandIn::dropNext(int count) {
    d->drops = count;
}

// Closes the relayed connections on the server's thread and returns when that is done. Calling it
// from that thread would wait forever. Later connections are relayed as before.
void NodeStandIn::cutAll() {
    std::promise<void> done;
    asio::post(d->server.io(), [&] {
        for (const auto& weak : d->relayed) {
            std::error_code ignored;
            if (auto socket = weak.lock())
                socket->close(ignored);
        }
        d->relayed.clear();
        done.set_value();
    });
    done.get_future().wait();
}

// Covers present and future relayed connections, and nothing here sets it back.
void NodeStandIn::freezeAll() {
    d->frozen = true;
}

UnansweringSite::UnansweringSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0, so bind picks a free one and getsockname writes it into address for the
    // connect below.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // Never accepted: one connection fills a queue of length 0, and the system drops the first
    // packet of every later one. The first is waited for, so the queue is full on return.
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (first < 0 || ::connect(first, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return;
    queued_.push_back(first);
    // Set last: after an earlier return port_ keeps its initial value.
    port_ = ntohs(address.sin_port);
}

UnansweringSite::~UnansweringSite() {
    for (const int fd : queued_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

// Returns an empty string if the answer matches, otherwise all parts that differ plus the answer
// itself. A status other than 503 and 504 is expected to read "Bad Gateway".
QString checkProxyAnswer(const QByteArray& answer, int status, const QByteArray& text,
                         const QByteArray& proxyStatus) {
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return QStringLiteral("no complete head in: ") + QString::fromLatin1(answer);
    // Keeps the last header's line break, so every header, the last included, can be searched with
    // a break on both sides and a longer value doesn't match.
    const QByteArray head = answer.left(headEnd + 2);
    const QByteArray body = answer.mid(headEnd + 4);
    const QByteArray reason = status == 504   ? " Gateway Timeout"
                              : status == 503 ? " Service Unavailable"
                                              : " Bad Gateway";
    const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(status) + reason + "\r\n";
    QStringList wrong;
    if (!head.startsWith(statusLine))
        wrong << QStringLiteral("status line");
    if (body != text + "\n")
        wrong << QStringLiteral("body");
    // The length is counted from the body received: text "no route" arrives with its newline as 9
    // bytes, so the header must say 9.
    for (const QByteArray& line :
         {QByteArray("Content-Type: text/plain; charset=utf-8"),
          "Content-Length: " + QByteArray::number(body.size()), QByteArray("Connection: close"),
          "Proxy-Status: tesk-core; " + proxyStatus})
        if (!head.contains("\r\n" + line + "\r\n"))
            wrong << QString::fromLatin1(line);
    if (wrong.isEmpty())
        return {};
    return wrong.join(QStringLiteral(", ")) + QStringLiteral(" wrong in: ") +
           QString::fromLatin1(answer);
}

// Reports of undefined behaviour may carry just "runtime error:" and no sanitizer's name, so that
// wording is searched for too.
bool hasSanitizerReport(const QByteArray& text) {
    return text.contains("AddressSanitizer") || text.contains("LeakSanitizer") ||
           text.contains("runtime error:") || text.contains("UndefinedBehaviorSanitizer");
}

} // namespace tesk::test::native
