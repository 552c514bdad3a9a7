#include "node_pool.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace tesk::core {
namespace {

// Until the node's SETTINGS say otherwise, a shared connection is counted on for this many
// streams: the usual limit of servers, and nghttp2's own assumption.
constexpr int kStreamsPerPending = 100;
// A tunnel looks for a shared connection this many times; a node whose connections keep ending
// as soon as they are set up gets no more tries than any other failing node.
constexpr int kSharedRounds = 3;
// A check of the node while nothing else tells, like a connection, gets one more try at once.
constexpr int kCheckAttempts = 2;

void closeSocket(TlsStream& stream) {
    std::error_code ec;
    stream.next_layer().close(ec);
}

NodeOpening failed(TunnelResult result) {
    return NodeOpening{std::move(result), nullptr};
}

} // namespace

struct NodePool::Pending {
    bool finished = false;
    int joined = 0;
    std::vector<Wakeup*> waiting;
    TunnelResult result;
    // A connection that turned out to speak HTTP/1.1: the first waiter takes it.
    std::unique_ptr<TlsStream> http1;
    // While the connection is being made, so that ProxyOff can end it.
    TlsStream* connecting = nullptr;

    void finish() {
        finished = true;
        for (Wakeup* waiter : waiting)
            waiter->wake();
    }
};

NodePool::NodePool(asio::any_io_executor executor, std::shared_ptr<const Upstream> upstream)
    : executor_(std::move(executor)), upstream_(std::move(upstream)) {}

NodePool::~NodePool() = default;

asio::awaitable<NodeOpening> NodePool::open(const http::Authority& target,
                                            OpeningControl& control) {
    for (int round = 0; round < kSharedRounds; ++round) {
        if (closed_)
            co_return failed(unreachable("the proxy is off", "destination_unavailable"));
        if (upstream_->sessions().protocol() == NodeProtocol::Http1)
            co_return co_await openOwn(target, control);
        if (auto session = sessionWithRoom())
            co_return co_await session->open(target, control);

        std::shared_ptr<Pending> pending;
        for (const auto& candidate : pending_) {
            if (candidate->joined < kStreamsPerPending) {
                pending = candidate;
                break;
            }
        }
        const bool starting = !pending;
        if (starting) {
            pending = std::make_shared<Pending>();
            pending_.push_back(pending);
        }
        ++pending->joined;
        Wakeup wakeup(executor_);
        pending->waiting.push_back(&wakeup);
        if (starting)
            asio::co_spawn(executor_, connectShared(shared_from_this(), pending), asio::detached);
        control.onCancel([&wakeup] { wakeup.wake(); });
        while (!pending->finished && !control.cancelled())
            co_await wakeup.wait();
        control.onCancel(nullptr);
        std::erase(pending->waiting, &wakeup);
        if (control.cancelled())
            co_return failed(
                unreachable("the tunnel was no longer wanted", "destination_unavailable"));
        if (pending->http1)
            co_return co_await requestHttp1(std::move(pending->http1), target, control);
        if (!pending->result.ok)
            co_return failed(pending->result);
        // A shared connection is there now, or the node turned out to speak HTTP/1.1 only.
    }
    co_return failed(unreachable("the node's connections ended as soon as they were set up",
                                 "http_response_incomplete"));
}

asio::awaitable<NodeOpening> NodePool::openOwn(const http::Authority& target,
                                               OpeningControl& control) {
    auto stream = upstream_->makeStream(executor_);
    control.onCancel([raw = stream.get()] { closeSocket(*raw); });
    TunnelResult result = co_await upstream_->connect(*stream);
    control.onCancel(nullptr);
    if (!result.ok || control.cancelled())
        co_return failed(std::move(result));
    if (Upstream::chosenProtocol(*stream) == NodeProtocol::Http2) {
        // The node speaks HTTP/2 after all: from now on its tunnels share this connection.
        const std::shared_ptr<H2Session> session = adopt(std::move(stream));
        co_return co_await session->open(target, control);
    }
    co_return co_await requestHttp1(std::move(stream), target, control);
}

asio::awaitable<NodeOpening> NodePool::requestHttp1(std::unique_ptr<TlsStream> stream,
                                                    const http::Authority& target,
                                                    OpeningControl& control) {
    if (control.cancelled())
        co_return failed(unreachable("the tunnel was no longer wanted", "destination_unavailable"));
    control.onCancel([raw = stream.get()] { closeSocket(*raw); });
    // Awaited on a statement of its own: g++ 12 miscompiles a co_await inside braces.
    TunnelResult result = co_await upstream_->requestTunnel(*stream, target);
    control.onCancel(nullptr);
    NodeOpening opening;
    opening.result = std::move(result);
    if (opening.result.ok)
        opening.tunnel = std::make_unique<TlsTunnel>(std::move(stream));
    else if (opening.result.kind == TunnelFailure::NodeTimedOut && !control.cancelled()) {
        // The site may be slow, or the node gone: a fresh connection tells which.
        const bool alive = co_await nodeAnswers(control);
        opening.result.nodeAnswered = alive;
    }
    co_return opening;
}

asio::awaitable<bool> NodePool::nodeAnswers(OpeningControl& control) {
    if (closed_)
        co_return false;
    auto self = shared_from_this();
    auto stream = upstream_->makeStream(executor_);
    control.onCancel([raw = stream.get()] { closeSocket(*raw); });
    checks_.push_back(&control);
    const bool answered = co_await upstream_->answers(*stream);
    std::erase(checks_, &control);
    control.onCancel(nullptr);
    co_return answered && !control.cancelled();
}

asio::awaitable<void> NodePool::watch(std::shared_ptr<NodePool> self) {
    self->watchTimer_ = std::make_unique<asio::steady_timer>(self->executor_);
    NodeHealth& health = self->upstream_->health();
    auto checked = std::chrono::steady_clock::now();
    while (!self->closed_ && !self->retired_) {
        const auto heard = health.lastReport();
        self->watchTimer_->expires_at(std::max(checked, heard) + self->upstream_->limits().watch);
        std::error_code ec;
        co_await self->watchTimer_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (self->closed_ || self->retired_)
            co_return;
        // A connection told how the node answers meanwhile: the watch counts from there.
        if (health.lastReport() != heard)
            continue;
        co_await self->checkNode();
        checked = std::chrono::steady_clock::now();
    }
}

asio::awaitable<void> NodePool::checkNode() {
    NodeHealth& health = upstream_->health();
    int failures = 0;
    // A shared connection that does not answer its PING is gone: the next tunnel must not wait
    // on it.
    const std::vector<std::shared_ptr<H2Session>> sessions = sessions_;
    for (const auto& session : sessions) {
        if (session->ended())
            continue;
        const bool answered = co_await session->answersPing(upstream_->limits().check);
        if (answered) {
            health.answered();
            co_return;
        }
        if (closed_)
            co_return;
        session->close();
        failures = 1;
        break;
    }
    // Like a connection, a check gets one more try at once; here a limit running out is no
    // reason to wait for the next round.
    for (; failures < kCheckAttempts; ++failures) {
        OpeningControl control;
        const bool answered = co_await nodeAnswers(control);
        if (closed_ || retired_)
            co_return;
        if (answered) {
            health.answered();
            co_return;
        }
    }
    health.failed(failures);
}

asio::awaitable<void> NodePool::connectShared(std::shared_ptr<NodePool> self,
                                              std::shared_ptr<Pending> pending) {
    auto stream = self->upstream_->makeStream(self->executor_);
    pending->connecting = stream.get();
    TunnelResult result = co_await self->upstream_->connect(*stream);
    pending->connecting = nullptr;
    if (result.ok && self->closed_)
        result = unreachable("the proxy is off", "destination_unavailable");
    if (result.ok) {
        if (Upstream::chosenProtocol(*stream) == NodeProtocol::Http2) {
            self->adopt(std::move(stream));
        } else {
            self->upstream_->sessions().setProtocol(NodeProtocol::Http1);
            pending->http1 = std::move(stream);
        }
    }
    pending->result = std::move(result);
    std::erase(self->pending_, pending);
    pending->finish();
}

std::shared_ptr<H2Session> NodePool::adopt(std::unique_ptr<TlsStream> stream) {
    upstream_->sessions().setProtocol(NodeProtocol::Http2);
    auto session = H2Session::start(std::move(stream), upstream_);
    sessions_.push_back(session);
    return session;
}

std::shared_ptr<H2Session> NodePool::sessionWithRoom() {
    std::erase_if(sessions_, [](const auto& session) { return session->ended(); });
    for (const auto& session : sessions_) {
        if (session->canTakeStream())
            return session;
    }
    return nullptr;
}

void NodePool::close() {
    closed_ = true;
    if (watchTimer_)
        watchTimer_->cancel();
    for (OpeningControl* check : std::vector<OpeningControl*>(checks_))
        check->cancel();
    for (const auto& session : sessions_)
        session->close();
    sessions_.clear();
    for (const auto& pending : pending_) {
        if (pending->connecting)
            closeSocket(*pending->connecting);
    }
}

void NodePool::retire() {
    retired_ = true;
    if (watchTimer_)
        watchTimer_->cancel();
    for (const auto& session : sessions_)
        session->retire();
}

} // namespace tesk::core
