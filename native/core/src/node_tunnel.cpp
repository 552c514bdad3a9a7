#include "node_tunnel.h"

#include <asio/redirect_error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace tesk::core {
namespace {

TunnelResult failedWith(TunnelFailure kind, std::string failure, const char* proxyError) {
    TunnelResult result;
    result.kind = kind;
    result.proxyError = proxyError;
    result.failure = std::move(failure);
    return result;
}

} // namespace

TunnelResult unreachable(std::string failure, const char* proxyError) {
    return failedWith(TunnelFailure::NodeUnreachable, std::move(failure), proxyError);
}

TunnelResult timedOut(std::string failure, const char* proxyError) {
    return failedWith(TunnelFailure::NodeTimedOut, std::move(failure), proxyError);
}

asio::awaitable<std::size_t> TlsTunnel::read(asio::mutable_buffer buffer, std::error_code& ec) {
    const std::size_t n =
        co_await stream_->async_read_some(buffer, asio::redirect_error(asio::use_awaitable, ec));
    // A node that drops TCP without a TLS close_notify has still ended its side.
    if (ec == asio::ssl::error::stream_truncated)
        ec = asio::error::eof;
    co_return n;
}

asio::awaitable<void> TlsTunnel::write(asio::const_buffer buffer, std::error_code& ec) {
    co_await asio::async_write(*stream_, buffer, asio::redirect_error(asio::use_awaitable, ec));
}

void TlsTunnel::finishSending() {
    // Left open on purpose: HTTP/1.1 proxies (squid among them) take the end of a client's
    // TLS stream, a TCP FIN or a close_notify alike, for the end of the tunnel and drop the
    // site's answer still to come. The site's end, or the relay's quiet limit, closes it.
}

void TlsTunnel::close() {
    std::error_code ec;
    stream_->next_layer().close(ec);
}

} // namespace tesk::core
