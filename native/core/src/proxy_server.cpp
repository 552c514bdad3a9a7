#include "proxy_server.h"

#include "descriptors.h"
#include "http_message.h"
#include "log.h"
#include "stream_io.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <chrono>
#include <string_view>
#include <utility>

namespace tesk::core {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Relay buffers: small buffers cost throughput on loopback (1 KiB managed a tenth of what
// 64 KiB does), and a session holds two of them.
constexpr std::size_t kRelayBufferSize = BufferPool::kBufferSize;
constexpr std::size_t kMaxRequestHead = std::size_t(64) * 1024;
// A quick failure to reach the node is tried once more before the client is refused.
constexpr int kTunnelAttempts = 2;
// Reading the client's request; and once the node has had its say, answering the client or
// handing over what is already there. The node's part in between has its limits in NodeLimits.
constexpr auto kSetupLimit = 30s;
// After one side has finished, how long the other may stay silent before both are closed; a
// side that still carries bytes goes on as long as it does.
constexpr auto kLingerLimit = 30s;
// A tunnel that carries nothing either way for this long is closed: long enough for chat, long
// polls and a terminal session left alone for a while, and it keeps tunnels a program opened
// and forgot from holding their descriptors for ever.
constexpr auto kTunnelIdleLimit = 10min;

// Connections past the cap that are still answered 503 rather than closed at once.
constexpr std::size_t kMostRefusing = 64;

constexpr const char kBadRequest[] =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

// An answer the proxy gives of its own when it cannot carry a request: a short text for the
// person behind the browser, and a Proxy-Status header (RFC 9209) naming the proxy and the
// error, so that software (the client's internet test) can tell it from an answer of the site.
// Only ever sent before any byte of the site's answer.
std::string proxyAnswer(int status, std::string_view text, const std::string& proxyStatus) {
    const std::string body = std::string(text) + "\n";
    const char* reason = status == 504   ? " Gateway Timeout"
                         : status == 503 ? " Service Unavailable"
                                         : " Bad Gateway";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + reason + "\r\n";
    answer += "Content-Type: text/plain; charset=utf-8\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    answer += "Proxy-Status: tesk-core; " + proxyStatus + "\r\n";
    answer += "Connection: close\r\n\r\n";
    return answer + body;
}

std::string noNodeAnswer() {
    return proxyAnswer(502, "The proxy has no node to connect through.",
                       "error=proxy_configuration_error");
}

std::string fullAnswer() {
    return proxyAnswer(503, "The proxy has too many connections open.",
                       "error=connection_limit_reached");
}

std::string failureAnswer(const TunnelResult& tunnel) {
    const std::string received = "; received-status=" + std::to_string(tunnel.nodeStatus);
    switch (tunnel.kind) {
    case TunnelFailure::NodeTimedOut:
        return proxyAnswer(504, "The node did not answer in time.",
                           std::string("error=") + tunnel.proxyError);
    case TunnelFailure::NodeRefused:
        // The node is there and said why; a gateway failure of its own is about the site.
        if (tunnel.nodeStatus == 504)
            return proxyAnswer(504, "The site did not answer in time.",
                               "error=connection_timeout" + received);
        if (tunnel.nodeStatus == 401 || tunnel.nodeStatus == 403 || tunnel.nodeStatus == 407)
            return proxyAnswer(502, "The node refused the connection.",
                               "error=http_request_denied" + received);
        return proxyAnswer(502, "The proxy could not reach the site.",
                           "error=destination_unavailable" + received);
    case TunnelFailure::ProxyFull:
        return fullAnswer();
    case TunnelFailure::NodeUnreachable:
    case TunnelFailure::None:
        break;
    }
    return proxyAnswer(502, "The proxy could not reach the node.",
                       std::string("error=") + tunnel.proxyError);
}

std::string siteClosedAnswer() {
    return proxyAnswer(502, "The site closed the connection without answering.",
                       "error=http_response_incomplete");
}

// The two ends of the relay, read and written alike.
asio::awaitable<std::size_t> readSome(tcp::socket& socket, asio::mutable_buffer buffer,
                                      std::error_code& ec) {
    co_return co_await socket.async_read_some(buffer,
                                              asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<std::size_t> readSome(NodeTunnel& tunnel, asio::mutable_buffer buffer,
                                      std::error_code& ec) {
    co_return co_await tunnel.read(buffer, ec);
}

asio::awaitable<void> writeAll(tcp::socket& socket, asio::const_buffer buffer,
                               std::error_code& ec) {
    co_await asio::async_write(socket, buffer, asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> writeAll(NodeTunnel& tunnel, asio::const_buffer buffer, std::error_code& ec) {
    co_await tunnel.write(buffer, ec);
}

} // namespace

// One client connection: its request, the node tunnel it asked for, and the relay between
// them. Closing it cancels whatever it is waiting for.
class ProxySession : public std::enable_shared_from_this<ProxySession> {
public:
    ProxySession(ProxyServer& owner, std::uint64_t id, tcp::socket client,
                 std::shared_ptr<const Upstream> upstream, std::shared_ptr<NodePool> pool,
                 std::shared_ptr<BufferPool> buffers, bool full)
        : owner_(owner), id_(id), executor_(client.get_executor()), client_(std::move(client)),
          upstream_(std::move(upstream)), pool_(std::move(pool)), buffers_(std::move(buffers)),
          deadline_(executor_), full_(full) {}

    void start() { asio::co_spawn(executor_, run(shared_from_this()), asio::detached); }

    // From any thread.
    void closeSoon() {
        asio::post(executor_, [self = shared_from_this()] { self->close(); });
    }

private:
    // On the session's context, like everything below.
    void close() {
        if (closed_)
            return;
        closed_ = true;
        std::error_code ec;
        client_.close(ec);
        opening_.cancel();
        if (tunnel_)
            tunnel_->close();
        deadline_.cancel();
    }

    // A client that resets its connection while the node is still being asked is gone: the
    // opening ends at once, rather than holding the session, its node connection and their
    // buffers until the node answers or its limit runs out. Only an error counts: a client that
    // has finished sending (a half-close) still waits for its answer, and one that sends more
    // early is not gone either.
    void watchClientWhileOpening() {
        watchingClient_ = true;
        client_.async_wait(tcp::socket::wait_error,
                           [weak = weak_from_this()](const std::error_code& ec) {
                               auto self = weak.lock();
                               if (ec || !self || !self->watchingClient_)
                                   return;
                               if (self->clientReset())
                                   self->close();
                           });
    }

    void stopWatchingClient() {
        if (!std::exchange(watchingClient_, false) || closed_)
            return;
        std::error_code ec;
        client_.cancel(ec);
    }

    bool clientReset() {
        std::error_code ec;
        client_.non_blocking(true, ec);
        char byte = 0;
        client_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
        std::error_code ignored;
        client_.non_blocking(false, ignored);
        return ec && ec != asio::error::would_block && ec != asio::error::eof;
    }

    // Closes the session once nothing has been relayed for limit.
    void armQuiet(std::chrono::steady_clock::duration limit) {
        deadline_.expires_after(limit);
        deadline_.async_wait(
            [weak = weak_from_this(), limit, seen = carried_](const std::error_code& ec) {
                if (ec)
                    return;
                if (auto self = weak.lock()) {
                    if (self->carried_ != seen)
                        self->armQuiet(limit);
                    else
                        self->close();
                }
            });
    }

    void armDeadline(std::chrono::steady_clock::duration limit) {
        deadline_.expires_after(limit);
        deadline_.async_wait([weak = weak_from_this()](const std::error_code& ec) {
            if (ec)
                return;
            if (auto self = weak.lock())
                self->close();
        });
    }

    // The end of a session's life on the normal path; a session destroyed with the loop
    // (process exit) never gets here and must not touch its owner.
    void finish() {
        close();
        owner_.forgetSoon(id_);
    }

    asio::awaitable<void> writeToClient(std::string text) {
        std::error_code ec;
        co_await asio::async_write(client_, asio::buffer(text.data(), text.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
    }

    // Opens the tunnel through the node, and once more at once after a quick failure: a reset
    // on the way or a node that just restarted should not cost the user the request. A node
    // that let a limit run out is not asked again; the user has waited long enough.
    asio::awaitable<TunnelResult> openTunnel(const http::Authority& target) {
        for (int attempt = 1;; ++attempt) {
            NodeOpening opening = co_await pool_->open(target, opening_);
            TunnelResult& tunnel = opening.result;
            // Cut short by the client or by ProxyOff: that says nothing about the node.
            if (closed_)
                co_return tunnel;
            if (tunnel.ok || tunnel.kind == TunnelFailure::NodeRefused) {
                upstream_->health().answered();
                tunnel_ = std::move(opening.tunnel);
                co_return tunnel;
            }
            // The proxy's own shortage says nothing about the node.
            if (tunnel.kind == TunnelFailure::ProxyFull)
                co_return tunnel;
            // The node is there; it is the site that keeps it waiting.
            if (tunnel.nodeAnswered) {
                upstream_->health().answered();
                co_return tunnel;
            }
            if (tunnel.kind == TunnelFailure::NodeTimedOut || attempt == kTunnelAttempts) {
                upstream_->health().failed(attempt);
                co_return tunnel;
            }
        }
    }

    static asio::awaitable<void> run(std::shared_ptr<ProxySession> self) {
        co_await self->serve();
        if (!self->relaying_)
            self->finish();
    }

    asio::awaitable<void> serve() {
        armDeadline(kSetupLimit);
        std::error_code ec;
        std::string buffer;
        const std::size_t headEnd = co_await readHead(client_, buffer, kMaxRequestHead, ec);
        if (ec) {
            if (ec == asio::error::message_size)
                co_await writeToClient(kBadRequest);
            co_return;
        }
        // Taken while the proxy held as many connections as it may: answered, never carried.
        if (full_) {
            co_await writeToClient(fullAnswer());
            co_return;
        }
        const auto head = http::parseRequestHead(std::string_view(buffer).substr(0, headEnd));
        if (!head) {
            co_await writeToClient(kBadRequest);
            co_return;
        }
        std::string afterHead = buffer.substr(headEnd);

        const bool isConnect = head->method == "CONNECT";
        std::optional<http::Authority> authority;
        std::optional<http::AbsoluteTarget> absolute;
        if (isConnect) {
            authority = http::parseAuthority(head->target, 0);
        } else {
            absolute = http::parseAbsoluteHttpTarget(head->target);
            if (absolute)
                authority = absolute->authority;
        }
        if (!authority) {
            co_await writeToClient(kBadRequest);
            co_return;
        }

        // Without a working node the client must see a failure, and one that says so: an
        // empty reply tells the user nothing. The node's part has limits of its own.
        deadline_.cancel();
        TunnelResult tunnel;
        if (upstream_->hasNode()) {
            watchClientWhileOpening();
            tunnel = co_await openTunnel(*authority);
            stopWatchingClient();
            if (!tunnel.ok && !closed_)
                upstream_->noteFailure(tunnel.failure);
        }
        if (closed_)
            co_return;
        armDeadline(kSetupLimit);
        if (!tunnel.ok) {
            std::string refusal = upstream_->hasNode() ? failureAnswer(tunnel) : noNodeAnswer();
            co_await writeToClient(std::move(refusal));
            co_return;
        }

        std::string toClient;
        std::string toNode;
        if (isConnect) {
            toClient.append(kEstablished);
            toClient += tunnel.early;
            toNode = std::move(afterHead);
        } else {
            toClient = std::move(tunnel.early);
            toNode = http::originFormHead(*head, *absolute) + afterHead;
            answerOwed_ = toClient.empty();
        }
        if (!toClient.empty()) {
            co_await asio::async_write(client_, asio::buffer(toClient),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
        }
        if (!toNode.empty()) {
            co_await tunnel_->write(asio::buffer(toNode), ec);
            if (ec) {
                if (answerOwed_ && !closed_)
                    co_await writeToClient(siteClosedAnswer());
                co_return;
            }
        }

        armQuiet(kTunnelIdleLimit);
        relaying_ = true;
        asio::co_spawn(executor_, nodeToClient(shared_from_this()), asio::detached);
        asio::co_spawn(executor_, clientToNode(shared_from_this()), asio::detached);
    }

    // How one direction of the relay ended.
    struct PumpEnd {
        bool clean = false; // the sending side finished normally
        bool any = false;   // at least one byte came through
    };

    static asio::awaitable<void> clientToNode(std::shared_ptr<ProxySession> self) {
        const PumpEnd end =
            co_await pump(self->client_, *self->tunnel_, *self->buffers_, self->carried_);
        if (end.clean)
            self->tunnel_->finishSending();
        self->directionDone(end.clean);
    }

    static asio::awaitable<void> nodeToClient(std::shared_ptr<ProxySession> self) {
        PumpEnd end = co_await pump(*self->tunnel_, self->client_, *self->buffers_, self->carried_);
        // A plain request whose site sent nothing back would end in an empty reply; as long as
        // no byte of the site's answer went out, the proxy can still say what happened.
        if (self->answerOwed_ && !end.any && !self->closed_) {
            co_await self->writeToClient(siteClosedAnswer());
            end.clean = true;
        }
        if (end.clean) {
            std::error_code ec;
            self->client_.shutdown(tcp::socket::shutdown_send, ec);
        }
        self->directionDone(end.clean);
    }

    // Copies from one side to the other until from ends.
    // carried counts the chunks relayed, for the quiet limits.
    template <class From, class To>
    static asio::awaitable<PumpEnd> pump(From& from, To& to, BufferPool& pool,
                                         std::uint64_t& carried) {
        BufferPool::Buffer buffer = pool.take();
        const PumpEnd end = co_await copy(from, to, buffer.get(), carried);
        pool.give(std::move(buffer));
        co_return end;
    }

    template <class From, class To>
    static asio::awaitable<PumpEnd> copy(From& from, To& to, char* buffer, std::uint64_t& carried) {
        PumpEnd end;
        std::error_code ec;
        for (;;) {
            const std::size_t n =
                co_await readSome(from, asio::buffer(buffer, kRelayBufferSize), ec);
            if (n > 0) {
                end.any = true;
                ++carried;
                std::error_code writeError;
                co_await writeAll(to, asio::buffer(buffer, n), writeError);
                if (writeError)
                    co_return end;
            }
            if (ec) {
                end.clean = ec == asio::error::eof;
                co_return end;
            }
        }
    }

    void directionDone(bool clean) {
        ++directionsDone_;
        if (directionsDone_ == 2 || !clean || closed_) {
            finish();
            return;
        }
        // Half-closed: the other side may still answer, but not forever.
        armQuiet(kLingerLimit);
    }

    ProxyServer& owner_;
    const std::uint64_t id_;
    // The connection's context: every handler of this session runs on its one thread.
    const asio::any_io_executor executor_;
    tcp::socket client_;
    std::shared_ptr<const Upstream> upstream_;
    std::shared_ptr<NodePool> pool_; // none without a node
    std::shared_ptr<BufferPool> buffers_;
    OpeningControl opening_;
    std::unique_ptr<NodeTunnel> tunnel_;
    asio::steady_timer deadline_;
    // Chunks relayed either way so far.
    std::uint64_t carried_ = 0;
    bool watchingClient_ = false;
    const bool full_;
    bool closed_ = false;
    bool relaying_ = false;
    // A plain request's answer has not begun: the proxy may still answer for it.
    bool answerOwed_ = false;
    int directionsDone_ = 0;
};

BufferPool::Buffer BufferPool::take() {
    std::lock_guard lock(mutex_);
    if (free_.empty())
        return Buffer(new char[kBufferSize]);
    Buffer buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
}

void BufferPool::give(Buffer buffer) {
    std::lock_guard lock(mutex_);
    if (free_.size() < kMaxKept)
        free_.push_back(std::move(buffer));
}

ProxyServer::ProxyServer(Loop& loop) : loop_(loop) {}

ProxyServer::~ProxyServer() = default;

std::error_code ProxyServer::start(std::uint16_t port, std::shared_ptr<const Upstream> upstream) {
    std::vector<std::shared_ptr<NodePool>> pools;
    if (upstream->hasNode()) {
        for (std::size_t slot = 0; slot < loop_.size(); ++slot)
            pools.push_back(
                std::make_shared<NodePool>(loop_.context(slot).get_executor(), upstream));
    }
    if (acceptor_ && port_ == port) {
        // The running tunnels keep their connections; new ones go to the new node.
        letGo(std::exchange(pools_, std::move(pools)), false);
        upstream_ = std::move(upstream);
        watch();
        return {};
    }
    stop();

    auto acceptor = std::make_shared<tcp::acceptor>(loop_.home());
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    std::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return ec;

    acceptor_ = acceptor;
    port_ = port;
    cap_ = proxyConnectionCap(descriptorLimit());
    fullLogged_ = false;
    acceptFailureLogged_ = false;
    upstream_ = std::move(upstream);
    pools_ = std::move(pools);
    watch();
    asio::co_spawn(loop_.home(), acceptLoop(std::move(acceptor)), asio::detached);
    return {};
}

void ProxyServer::stop() {
    if (acceptor_) {
        std::error_code ec;
        acceptor_->close(ec);
        acceptor_.reset();
    }
    port_ = 0;
    upstream_.reset();
    letGo(std::exchange(pools_, {}), true);
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& [id, weak] : sessions) {
        if (auto session = weak.lock())
            session->closeSoon();
    }
}

void ProxyServer::watch() {
    if (pools_.empty())
        return;
    const auto& pool = pools_.front();
    asio::co_spawn(pool->executor(), NodePool::watch(pool), asio::detached);
}

void ProxyServer::letGo(std::vector<std::shared_ptr<NodePool>> pools, bool closeNow) {
    for (auto& pool : pools) {
        const auto executor = pool->executor();
        asio::post(executor, [pool = std::move(pool), closeNow] {
            if (closeNow)
                pool->close();
            else
                pool->retire();
        });
    }
}

void ProxyServer::noteFull() {
    if (std::exchange(fullLogged_, true))
        return;
    logLine("the proxy holds " + std::to_string(sessions_.size()) +
            " connections, as many as the descriptor limit of " +
            std::to_string(descriptorLimit()) +
            " leaves room for: new ones are answered 503 until some end");
}

void ProxyServer::forgetSoon(std::uint64_t sessionId) {
    asio::post(loop_.home(), [this, sessionId] { sessions_.erase(sessionId); });
}

asio::awaitable<void> ProxyServer::acceptLoop(std::shared_ptr<tcp::acceptor> acceptor) {
    asio::steady_timer pause(loop_.home());
    for (;;) {
        std::error_code ec;
        // Connections spread over the loop's contexts, one each for its whole life.
        const std::size_t slot = loop_.nextSlot();
        tcp::socket socket = co_await acceptor->async_accept(
            loop_.context(slot), asio::redirect_error(asio::use_awaitable, ec));
        if (!acceptor->is_open() || acceptor != acceptor_)
            co_return;
        if (ec) {
            if (outOfDescriptors(ec) && !acceptFailureLogged_) {
                acceptFailureLogged_ = true;
                logLine("the proxy could not take a connection: " + ec.message() + " (" +
                        std::to_string(sessions_.size()) +
                        " connections held, the descriptor "
                        "limit is " +
                        std::to_string(descriptorLimit()) + ")");
            }
            // Out of descriptors and the like: let the running sessions end a little first
            // instead of spinning on the error.
            pause.expires_after(50ms);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        // Past the cap a connection is answered 503 (while the table has room for that too), so
        // that another program holding connections open cannot take the descriptors the rest of
        // the client needs.
        const bool full = sessions_.size() >= cap_;
        if (full)
            noteFull();
        if (full && sessions_.size() >= cap_ + kMostRefusing) {
            socket.close(ec);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        const std::uint64_t id = nextSessionId_++;
        auto session =
            std::make_shared<ProxySession>(*this, id, std::move(socket), upstream_,
                                           pools_.empty() ? nullptr : pools_[slot], buffers_, full);
        sessions_.emplace(id, session);
        session->start();
    }
}

} // namespace tesk::core
