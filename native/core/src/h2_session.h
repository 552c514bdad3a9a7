#pragma once

#include "http_message.h"
#include "node_tunnel.h"
#include "upstream.h"
#include "wakeup.h"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <nghttp2/nghttp2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tesk::core {

class H2Tunnel;

// One HTTP/2 connection to the node, carrying each tunnel as a stream of its own: a CONNECT to
// the tunnel's target whose DATA frames are the tunnel's bytes and whose END_STREAM stands for
// a TCP FIN (RFC 9113, 8.5). It lives on one loop context, together with the proxy sessions
// whose tunnels it carries, so nothing in it needs a lock.
//
// Each side is held to what its reader takes: the site's bytes are granted again (WINDOW_UPDATE)
// only once the client's side of the proxy has taken them, and a client's bytes wait until the
// node grants room for them, so a slow reader slows its own stream, never the memory. When the
// connection dies, every stream on it fails at once and the connection takes no new ones; a
// GOAWAY lets the streams the node accepted finish, and those it did not fail so they can be
// tried again elsewhere.
class H2Session : public std::enable_shared_from_this<H2Session> {
public:
    // Takes a connection whose TLS handshake chose "h2" and starts the session on it.
    static std::shared_ptr<H2Session> start(std::unique_ptr<TlsStream> connection,
                                            std::shared_ptr<const Upstream> upstream);
    ~H2Session();
    H2Session(const H2Session&) = delete;
    H2Session& operator=(const H2Session&) = delete;

    // Asks the node for a tunnel to target on a new stream, within the reply limit. A stream
    // the node leaves unanswered is refused alone; the connection, which may carry idle tunnels
    // of the user's, ends only when the node does not answer a PING either.
    asio::awaitable<NodeOpening> open(const http::Authority& target, OpeningControl& control);
    // Sends a PING; whether the node answered it within limit. A cancel of control ends the
    // wait, without an answer.
    asio::awaitable<bool> answersPing(std::chrono::milliseconds limit,
                                      OpeningControl* control = nullptr);

    // Whether a new tunnel may go here: the connection is alive, neither side is winding it
    // down, and the node allows one more stream.
    bool canTakeStream() const;
    bool ended() const { return closed_; }
    // Ends the connection at once; every stream on it fails.
    void close();
    // Takes no new streams, and ends the connection politely once its last stream has ended.
    void retire();

private:
    friend class H2Tunnel;
    struct Stream;

    H2Session(std::unique_ptr<TlsStream> connection, std::shared_ptr<const Upstream> upstream);
    bool setUp();
    static asio::awaitable<void> readLoop(std::shared_ptr<H2Session> self);
    static asio::awaitable<void> writeLoop(std::shared_ptr<H2Session> self);
    void armIdle();
    Stream* find(std::int32_t id) const;

    // What a tunnel does to its stream.
    asio::awaitable<std::size_t> read(Stream& stream, asio::mutable_buffer buffer,
                                      std::error_code& ec);
    asio::awaitable<void> write(Stream& stream, asio::const_buffer buffer, std::error_code& ec);
    void finishSending(Stream& stream);
    void drop(Stream& stream);

    static int onFrame(nghttp2_session* session, const nghttp2_frame* frame, void* self);
    static int onHeader(nghttp2_session* session, const nghttp2_frame* frame,
                        const std::uint8_t* name, std::size_t nameLength, const std::uint8_t* value,
                        std::size_t valueLength, std::uint8_t flags, void* self);
    static int onData(nghttp2_session* session, std::uint8_t flags, std::int32_t streamId,
                      const std::uint8_t* data, std::size_t length, void* self);
    static int onStreamClose(nghttp2_session* session, std::int32_t streamId,
                             std::uint32_t errorCode, void* self);
    static ssize_t readOutgoing(nghttp2_session* session, std::int32_t streamId,
                                std::uint8_t* buffer, std::size_t length, std::uint32_t* flags,
                                nghttp2_data_source* source, void* self);

    std::shared_ptr<const Upstream> upstream_;
    std::unique_ptr<TlsStream> connection_;
    nghttp2_session* session_ = nullptr;
    std::unordered_map<std::int32_t, std::shared_ptr<Stream>> streams_;
    // Wakes the writer: nghttp2 may have frames to send.
    Wakeup writeWake_;
    asio::steady_timer idle_;
    std::string outgoing_;
    // Reads that brought something; a stream that waited in vain while this stood still was
    // waiting on a dead connection.
    std::uint64_t reads_ = 0;
    // PING answers so far, and who waits for the next one.
    std::uint64_t pingAnswers_ = 0;
    std::vector<Wakeup*> pingWaiters_;
    bool closed_ = false;
    bool retired_ = false;
    bool peerGoingAway_ = false;
};

} // namespace tesk::core
