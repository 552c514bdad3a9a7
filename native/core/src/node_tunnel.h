#pragma once

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace tesk::core {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// How long the node may take: to be connected (TCP and TLS), and to answer the tunnel's
// CONNECT once connected. A node that lets the connect limit run out counts as not answering;
// one that lets the reply limit run out only when it also fails a check (a PING on its shared
// connection, or a fresh connection and a request for its state) within `check`: a slow site
// behind a live node is no failure of the node. A shared connection that has carried nothing
// for `idle` is closed, so that a connection a network dropped silently is not the one the
// next tunnel waits on. While nothing else has told how the node answers for `watch`, it is
// checked, so that a node that died while the user was idle shows.
struct NodeLimits {
    static constexpr std::chrono::milliseconds kConnect{10000};
    static constexpr std::chrono::milliseconds kReply{15000};
    static constexpr std::chrono::milliseconds kIdle{30000};
    static constexpr std::chrono::milliseconds kCheck{5000};
    static constexpr std::chrono::milliseconds kWatch{10000};
    std::chrono::milliseconds connect = kConnect;
    std::chrono::milliseconds reply = kReply;
    std::chrono::milliseconds idle = kIdle;
    std::chrono::milliseconds check = kCheck;
    std::chrono::milliseconds watch = kWatch;
};

// Why a tunnel did not open.
enum class TunnelFailure {
    None,
    NodeUnreachable, // no connection, failed TLS or certificate check, no usable answer
    NodeTimedOut,    // a limit of NodeLimits ran out
    NodeRefused,     // the node answered, with a status other than 200 (nodeStatus)
    ProxyFull,       // the process had no descriptor left: the node was not even tried
};

// Outcome of opening a tunnel through the node.
struct TunnelResult {
    bool ok = false;
    TunnelFailure kind = TunnelFailure::None;
    int nodeStatus = 0;
    // The error type of a Proxy-Status header (RFC 9209) for a failure of the proxy's own.
    const char* proxyError = "";
    std::string failure; // for the log; never carries a credential
    std::string early;   // bytes the node sent after its "200" head, already meant for the client
    // The reply limit ran out, but the node showed it is there (it answered a check, or its
    // shared connection carried other bytes meanwhile): the site is slow, not the node.
    bool nodeAnswered = false;
};

TunnelResult unreachable(std::string failure, const char* proxyError);
TunnelResult timedOut(std::string failure, const char* proxyError);

// One open tunnel through the node, as the relay sees it: bytes each way, then an end each
// way. It lives on the context of the proxy session that owns it; so does everything below.
class NodeTunnel {
public:
    virtual ~NodeTunnel() = default;
    // Reads some of what the site sent; ec is eof once the site has sent everything, any other
    // error when the tunnel broke.
    virtual asio::awaitable<std::size_t> read(asio::mutable_buffer buffer, std::error_code& ec) = 0;
    // Sends all of buffer on to the site.
    virtual asio::awaitable<void> write(asio::const_buffer buffer, std::error_code& ec) = 0;
    // Nothing more goes to the site; its answer may still come. Passed on where the node's
    // protocol can carry it (END_STREAM on HTTP/2); an HTTP/1.1 tunnel over TLS keeps its
    // sending side open instead (TlsTunnel).
    virtual void finishSending() = 0;
    // Ends the tunnel at once; reads and writes under way return with an error.
    virtual void close() = 0;
};

// A tunnel opened by an HTTP/1.1 CONNECT on a TLS connection of its own.
class TlsTunnel final : public NodeTunnel {
public:
    explicit TlsTunnel(std::unique_ptr<TlsStream> stream) : stream_(std::move(stream)) {}
    asio::awaitable<std::size_t> read(asio::mutable_buffer buffer, std::error_code& ec) override;
    asio::awaitable<void> write(asio::const_buffer buffer, std::error_code& ec) override;
    void finishSending() override;
    void close() override;

private:
    std::unique_ptr<TlsStream> stream_;
};

// What opening a tunnel gives: the result, and the tunnel when it is ok.
struct NodeOpening {
    TunnelResult result;
    std::unique_ptr<NodeTunnel> tunnel;
};

// Lets the owner of a tunnel being opened cut the opening short: whatever it waits on at the
// time (a connection of its own, a shared one being set up, the node's answer) is ended, and
// the opening returns soon after. On the owner's context.
class OpeningControl {
public:
    void cancel() {
        cancelled_ = true;
        if (auto hook = std::move(hook_))
            hook();
    }
    bool cancelled() const { return cancelled_; }
    // What ends the current wait; set by whatever the opening waits on, cleared after.
    void onCancel(std::function<void()> hook) { hook_ = std::move(hook); }

private:
    bool cancelled_ = false;
    std::function<void()> hook_;
};

} // namespace tesk::core
