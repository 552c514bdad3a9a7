/*
 * Carries CONNECT tunnels as streams of one HTTP/2 connection, with nghttp2 doing the framing and
 * two coroutines doing the socket work. The read loop feeds arriving bytes to nghttp2, whose
 * callbacks update the matching stream's state and wake whoever waits on it; the write loop
 * gathers the frames nghttp2 has ready and sends them over TLS. Code outside those loops that
 * gives nghttp2 work, such as a new stream, a lent buffer or returned window, has to wake the
 * writer afterwards, or the frames may sit unsent. A tunnel handle shares ownership of its session
 * and stream, so both can be used after the connection has closed.
 */
#include "h2_session.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tesk::core {
namespace {

// What the node may send on one stream before the client has taken it, and on the whole
// connection: enough for loopback speed on one stream, bounded for many slow ones.
constexpr std::int32_t kStreamWindow = 2 * 1024 * 1024;
// Eight streams with full 2 MiB windows use all 16 MiB; from then on the node can send no data on
// other streams until some reader takes bytes or a stream is dropped.
constexpr std::int32_t kConnectionWindow = 16 * 1024 * 1024;
constexpr std::size_t kReadChunk = std::size_t(64) * 1024;
// Frames are gathered up to this much for one TLS write.
constexpr std::size_t kWriteBatch = std::size_t(64) * 1024;
// Bytes taken from the front of a stream's buffer are dropped once they amount to this much.
constexpr std::size_t kCompactAt = std::size_t(256) * 1024;

// The casts only satisfy nghttp2_nv's non-const fields. The entry borrows its text, so both views
// must last until the submit call; open() keeps the authority in a named local for this reason.
nghttp2_nv header(std::string_view name, std::string_view value) {
    // nghttp2 copies both before nghttp2_submit_request returns.
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
            value.size(), NGHTTP2_NV_FLAG_NONE};
}

} // namespace

// State of one tunnel, shared by the session's map and the tunnel handle. It leaves the map when
// nghttp2 closes the stream or the session closes, yet the handle can still read what was
// buffered.
struct H2Session::Stream {
    explicit Stream(const asio::any_io_executor& executor)
        : answered(executor), readable(executor), writable(executor) {}

    std::int32_t id = 0;
    // The node's answer to the CONNECT.
    int status = 0;
    // Set when a final header block is complete. The status alone is not enough, as it may hold an
    // informational code.
    bool headed = false;
    Wakeup answered;
    // From the site: what arrived and how much of it the tunnel's reader has taken.
    std::string received;
    // Offset into received, never beyond its size; the unread part is received.size() - taken.
    std::size_t taken = 0;
    bool remoteEnded = false;
    Wakeup readable;
    // To the site: the writer's buffer, lent until nghttp2 has copied it into frames.
    const char* sending = nullptr;
    // Zero means that no buffer is lent, which is what write() waits for.
    std::size_t sendLeft = 0;
    bool localEnded = false;
    Wakeup writable;
    // nghttp2 has closed the stream; broken: before both sides had ended, or by a reset.
    bool closed = false;
    bool broken = false;
    // The tunnel is gone: whatever still arrives is discarded.
    bool dropped = false;

    // For changes that concern each kind of waiter. The waiters test their conditions again in
    // loops, so a wake that does not concern them does no harm.
    void wakeAll() {
        answered.wake();
        readable.wake();
        writable.wake();
    }
};

// A tunnel that is one stream of a shared connection.
class H2Tunnel final : public NodeTunnel {
public:
    H2Tunnel(std::shared_ptr<H2Session> session, std::shared_ptr<H2Session::Stream> stream)
        : session_(std::move(session)), stream_(std::move(stream)) {}
    // drop() acts once per stream, so an explicit close() followed by destruction sends one reset
    // at most.
    ~H2Tunnel() override { session_->drop(*stream_); }
    H2Tunnel(const H2Tunnel&) = delete;
    H2Tunnel& operator=(const H2Tunnel&) = delete;

    // The coroutine holds the stream and ec by reference, so the tunnel and the caller's ec must
    // stay alive until the read has finished; the same goes for write().
    asio::awaitable<std::size_t> read(asio::mutable_buffer buffer, std::error_code& ec) override {
        return session_->read(*stream_, buffer, ec);
    }
    asio::awaitable<void> write(asio::const_buffer buffer, std::error_code& ec) override {
        return session_->write(*stream_, buffer, ec);
    }
    void finishSending() override { session_->finishSending(*stream_); }
    void close() override { session_->drop(*stream_); }

private:
    std::shared_ptr<H2Session> session_;
    std::shared_ptr<H2Session::Stream> stream_;
};

// Gives back a session even when setup fails: it is already closed then, so ended() is true and
// canTakeStream() false. Otherwise both loops hold a shared pointer, which keeps the session alive
// until they return.
std::shared_ptr<H2Session> H2Session::start(std::unique_ptr<TlsStream> connection,
                                            std::shared_ptr<const Upstream> upstream) {
    std::shared_ptr<H2Session> self(new H2Session(std::move(connection), std::move(upstream)));
    if (!self->setUp()) {
        self->close();
        return self;
    }
    const auto executor = self->connection_->get_executor();
    asio::co_spawn(executor, readLoop(self), asio::detached);
    asio::co_spawn(executor, writeLoop(self), asio::detached);
    self->armIdle();
    return self;
}

// The wakeup and the timer take their executor from connection_, which works because the class
// declares connection_ before them; members are initialised in declaration order.
H2Session::H2Session(std::unique_ptr<TlsStream> connection,
                     std::shared_ptr<const Upstream> upstream)
    : upstream_(std::move(upstream)), connection_(std::move(connection)),
      writeWake_(connection_->get_executor()), idle_(connection_->get_executor()) {}

H2Session::~H2Session() {
    if (session_)
        nghttp2_session_del(session_);
}

// Creates the nghttp2 session and queues the first SETTINGS and the larger connection window.
// Nothing is sent here; the write loop does that once start() has spawned it. After a failure
// session_ is null or left for the destructor to free.
bool H2Session::setUp() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0)
        return false;
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &H2Session::onFrame);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &H2Session::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &H2Session::onData);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &H2Session::onStreamClose);
    nghttp2_option* option = nullptr;
    if (nghttp2_option_new(&option) != 0) {
        nghttp2_session_callbacks_del(callbacks);
        return false;
    }
    // The window opens again only as fast as the client takes the bytes.
    nghttp2_option_set_no_auto_window_update(option, 1);
    // nghttp2 copies the callbacks and options, so both are freed whether or not this succeeds. It
    // keeps this as a raw pointer for the callbacks, which holds because the nghttp2 session is
    // owned by this object.
    const int created = nghttp2_session_client_new2(&session_, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (created != 0) {
        session_ = nullptr;
        return false;
    }
    // The initial window setting covers single streams only. HTTP/2 has no setting for the
    // connection's window, so it is raised separately, through stream number 0.
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindow)},
    };
    return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) ==
               0 &&
           nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0,
                                                 kConnectionWindow) == 0;
}

// closed_ is tested first because session_ may be null after a failed setup. With a limit of 100,
// a session holding 99 streams takes one more and a session holding 100 does not.
bool H2Session::canTakeStream() const {
    return !closed_ && !retired_ && !peerGoingAway_ &&
           streams_.size() < nghttp2_session_get_remote_settings(
                                 session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
}

void H2Session::close() {
    if (closed_)
        return;
    // Set before anything is woken, so resumed coroutines see the end instead of waiting again. It
    // also makes repeated calls harmless.
    closed_ = true;
    std::error_code ec;
    // Closing the socket makes a pending read or write finish with an error, which lets both loops
    // return.
    connection_->next_layer().close(ec);
    idle_.cancel();
    writeWake_.wake();
    for (Wakeup* waiter : pingWaiters_)
        waiter->wake();
    // The map is emptied before the streams are woken, so find() no longer reaches them and the
    // loop runs over a container nobody else can change.
    auto streams = std::move(streams_);
    streams_.clear();
    for (auto& [id, stream] : streams) {
        stream->closed = true;
        // When the node had already ended its side, the data is complete: the reader gets the
        // buffered bytes and then an ordinary end of file.
        if (!stream->remoteEnded)
            stream->broken = true;
        stream->wakeAll();
    }
}

// With streams still open this only sets the flag, and onStreamClose ends the session after the
// last one. With none, a GOAWAY is queued, and the write loop closes the socket when nghttp2 wants
// neither to read nor to write.
void H2Session::retire() {
    retired_ = true;
    if (streams_.empty() && !closed_) {
        nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
        writeWake_.wake();
    }
}

// Setting a new expiry cancels an earlier wait, whose handler returns on the error. The handler
// holds a weak pointer, so the timer alone does not keep an unused session alive.
void H2Session::armIdle() {
    idle_.expires_after(upstream_->limits().idle);
    idle_.async_wait([weak = weak_from_this()](const std::error_code& ec) {
        if (ec)
            return;
        // The streams are checked again because cancel() cannot recall a handler that is already
        // queued when open() adds a stream.
        if (auto self = weak.lock(); self && self->streams_.empty())
            self->retire();
    });
}

// The pointer is borrowed from the map, so it should not be kept across a suspension unless
// something else owns the stream.
H2Session::Stream* H2Session::find(std::int32_t id) const {
    const auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
}

asio::awaitable<void> H2Session::readLoop(std::shared_ptr<H2Session> self) {
    std::vector<std::uint8_t> buffer(kReadChunk);
    for (;;) {
        std::error_code ec;
        const std::size_t n = co_await self->connection_->async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        // close() may have run while this coroutine was suspended, so the flag is checked before
        // nghttp2 is touched.
        if (self->closed_)
            co_return;
        // Bytes are handled before the error, so data that arrives together with an end of
        // connection is not lost. The callbacks run inside mem_recv, and a negative result from it
        // ends the whole session.
        if (n > 0) {
            ++self->reads_;
            if (nghttp2_session_mem_recv(self->session_, buffer.data(), n) < 0) {
                self->close();
                co_return;
            }
            // Receiving can itself create frames, such as acknowledgements of SETTINGS and PING,
            // that the writer must send.
            self->writeWake_.wake();
        }
        if (ec) {
            self->close();
            co_return;
        }
    }
}

asio::awaitable<void> H2Session::writeLoop(std::shared_ptr<H2Session> self) {
    for (;;) {
        if (self->closed_)
            co_return;
        self->outgoing_.clear();
        // The size is tested before a frame is fetched, so a batch may overshoot: at 60,000 bytes
        // another frame of about 16 KiB is still added, giving more than the 65,536 aimed at.
        while (self->outgoing_.size() < kWriteBatch) {
            const std::uint8_t* data = nullptr;
            const ssize_t n = nghttp2_session_mem_send(self->session_, &data);
            if (n < 0) {
                self->close();
                co_return;
            }
            if (n == 0)
                break;
            // Copied because nghttp2 keeps the returned memory valid only until the next mem_send
            // call.
            self->outgoing_.append(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(n));
        }
        if (self->outgoing_.empty()) {
            // Both sides have said goodbye and nothing is left to carry.
            if (!nghttp2_session_want_read(self->session_) &&
                !nghttp2_session_want_write(self->session_)) {
                self->close();
                co_return;
            }
            // Nothing suspends between the empty answer from nghttp2 and this wait, so no other
            // work on the loop can queue a frame in between.
            co_await self->writeWake_.wait();
            continue;
        }
        std::error_code ec;
        // This is the one place that writes to the connection, as a TLS stream allows a single
        // write at a time. outgoing_ stays untouched until the write completes.
        co_await asio::async_write(*self->connection_, asio::buffer(self->outgoing_),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            self->close();
            co_return;
        }
    }
}

asio::awaitable<NodeOpening> H2Session::open(const http::Authority& target,
                                             OpeningControl& control) {
    // Keeps the session alive across the waits below, even if the caller lets go of it, and is
    // finally handed to the tunnel.
    auto self = shared_from_this();
    if (closed_)
        co_return NodeOpening{
            unreachable("the node's connection has ended", "http_response_incomplete"), nullptr};
    const std::string authority = target.text();
    const Upstream& node = *upstream_;
    std::vector<nghttp2_nv> headers{header(":method", "CONNECT"), header(":authority", authority)};
    if (!node.authorization().empty())
        headers.push_back(header("proxy-authorization", node.authorization()));
    if (!node.device().empty())
        headers.push_back(header("x-device", node.device()));
    headers.push_back(header("user-agent", node.userAgent()));
    nghttp2_data_provider body{};
    // With a body provider the request goes out without END_STREAM, so the stream stays open for
    // the tunnel's bytes. Until a write lends some, readOutgoing defers.
    body.read_callback = &H2Session::readOutgoing;
    const std::int32_t id =
        nghttp2_submit_request(session_, nullptr, headers.data(), headers.size(), &body, nullptr);
    if (id < 0) {
        // Out of stream numbers, or the session is going away: the next try goes elsewhere.
        retire();
        co_return NodeOpening{
            unreachable(std::string("no stream could be opened: ") + nghttp2_strerror(id),
                        "http_response_incomplete"),
            nullptr};
    }
    auto stream = std::make_shared<Stream>(connection_->get_executor());
    stream->id = id;
    // Registered before the first suspension, so the callbacks can find the stream by the time the
    // node's answer is read.
    streams_.emplace(id, stream);
    idle_.cancel();
    writeWake_.wake();

    const std::uint64_t readsBefore = reads_;
    const auto deadline = Wakeup::Clock::now() + node.limits().reply;
    // Holds the stream by shared pointer, so a cancel reaches valid memory. The callback just
    // wakes the wait; the loop then sees the cancelled state.
    control.onCancel([stream] { stream->answered.wake(); });
    const auto waiting = [&] {
        return !stream->headed && !stream->closed && !stream->remoteEnded && !control.cancelled();
    };
    while (waiting() && Wakeup::Clock::now() < deadline)
        co_await stream->answered.waitUntil(deadline);
    control.onCancel(nullptr);

    NodeOpening opening;
    if (!stream->headed) {
        // Still waiting after the loop means the deadline alone ended it. A closed or ended
        // stream, or a cancel, takes the branch below and sends no PING.
        const bool ranOut = waiting();
        drop(*stream);
        if (!ranOut) {
            opening.result = unreachable("the node gave no answer: the stream ended",
                                         "http_response_incomplete");
            co_return opening;
        }
        opening.result = timedOut("the node did not answer in time", "http_response_timeout");
        // Bytes from the node while this stream waited show the connection alive: only this
        // site is slow. Without any, a PING tells a slow site from a connection that is gone.
        bool alive = reads_ != readsBefore;
        // This adds a second wait of up to the check limit: with a reply limit of 5 s and a check
        // of 2 s, the caller could wait about 7 s in all.
        if (!alive)
            alive = co_await answersPing(node.limits().check, &control);
        opening.result.nodeAnswered = alive;
        // A cancelled PING proves nothing about the connection, so the other tunnels on it are
        // left alone.
        if (!alive && !control.cancelled())
            close();
        co_return opening;
    }
    opening.result.nodeStatus = stream->status;
    // Any final status other than 200 is a refusal: a 407, for example, drops this stream and is
    // reported with its number, while the connection stays usable.
    if (stream->status != 200) {
        drop(*stream);
        opening.result.kind = TunnelFailure::NodeRefused;
        opening.result.failure =
            "the node refused the tunnel with status " + std::to_string(stream->status);
        co_return opening;
    }
    opening.result.ok = true;
    opening.tunnel = std::make_unique<H2Tunnel>(std::move(self), std::move(stream));
    co_return opening;
}

// Compares the answer counter with its value at the start. The PINGs carry no distinguishing
// payload, so an answer to another caller's earlier PING counts too; it shows the connection alive
// just as well.
asio::awaitable<bool> H2Session::answersPing(std::chrono::milliseconds limit,
                                             OpeningControl* control) {
    auto self = shared_from_this();
    if (closed_ || nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr) != 0)
        co_return false;
    writeWake_.wake();
    const std::uint64_t answersBefore = pingAnswers_;
    Wakeup wakeup(connection_->get_executor());
    // The list holds a pointer to a local, as the cancel callback holds a reference to it. Both
    // must be removed before this coroutine returns, or later wakes would reach a dead object.
    pingWaiters_.push_back(&wakeup);
    if (control)
        control->onCancel([&wakeup] { wakeup.wake(); });
    const auto deadline = Wakeup::Clock::now() + limit;
    const auto waiting = [&] {
        return !closed_ && pingAnswers_ == answersBefore && !(control && control->cancelled());
    };
    while (waiting() && Wakeup::Clock::now() < deadline)
        co_await wakeup.waitUntil(deadline);
    if (control)
        control->onCancel(nullptr);
    std::erase(pingWaiters_, &wakeup);
    co_return pingAnswers_ != answersBefore;
}

// Buffered bytes come first, then a clean end, then a reset, so data received before the
// connection failed is still delivered. The loop tests everything again after each wake.
asio::awaitable<std::size_t> H2Session::read(Stream& stream, asio::mutable_buffer buffer,
                                             std::error_code& ec) {
    for (;;) {
        if (stream.taken < stream.received.size()) {
            const std::size_t n = std::min(buffer.size(), stream.received.size() - stream.taken);
            std::memcpy(buffer.data(), stream.received.data() + stream.taken, n);
            stream.taken += n;
            if (stream.taken == stream.received.size()) {
                stream.received.clear();
                stream.taken = 0;
            } else if (stream.taken >= kCompactAt) {
                // Shifting the rest on every read would be costly, so it waits for 256 KiB. With 1
                // MiB buffered and reads of 64 KiB, the fourth read brings taken to 262,144; the
                // front is erased and 786,432 bytes remain.
                stream.received.erase(0, stream.taken);
                stream.taken = 0;
            }
            if (!closed_) {
                // Returns n bytes to the stream's and the connection's windows. Without this the
                // node would stop sending once a window was used up.
                nghttp2_session_consume(session_, stream.id, n);
                writeWake_.wake();
            }
            co_return n;
        }
        if (stream.remoteEnded) {
            ec = asio::error::eof;
            co_return 0;
        }
        if (stream.broken || stream.dropped || stream.closed) {
            ec = asio::error::connection_reset;
            co_return 0;
        }
        co_await stream.readable.wait();
    }
}

// Finishes when nghttp2 has copied the whole buffer into frames, not when the node has received
// it. A stream has room for one lent buffer, so writes on it must not overlap, and the buffer must
// stay valid until then.
asio::awaitable<void> H2Session::write(Stream& stream, asio::const_buffer buffer,
                                       std::error_code& ec) {
    const auto stopped = [&] { return stream.closed || stream.dropped || closed_; };
    if (stream.localEnded || stopped()) {
        ec = asio::error::connection_reset;
        co_return;
    }
    stream.sending = static_cast<const char*>(buffer.data());
    stream.sendLeft = buffer.size();
    // readOutgoing defers when it has nothing to send, and nghttp2 does not ask again until the
    // stream is resumed.
    nghttp2_session_resume_data(session_, stream.id);
    writeWake_.wake();
    while (stream.sendLeft > 0 && !stopped())
        co_await stream.writable.wait();
    if (stream.sendLeft > 0) {
        // The buffer goes back to its owner; nothing may read it any more.
        stream.sending = nullptr;
        stream.sendLeft = 0;
        ec = asio::error::connection_reset;
    }
}

// Sets a flag rather than sending at once: readOutgoing hands out lent bytes before it looks at
// localEnded, so END_STREAM follows the data. Reading from the node goes on.
void H2Session::finishSending(Stream& stream) {
    if (stream.localEnded || stream.closed || closed_)
        return;
    stream.localEnded = true;
    nghttp2_session_resume_data(session_, stream.id);
    writeWake_.wake();
}

// Ends one tunnel without touching the others. The stream stays in the map until nghttp2 reports
// it closed, and onData discards what still arrives.
void H2Session::drop(Stream& stream) {
    if (stream.dropped)
        return;
    stream.dropped = true;
    if (!closed_) {
        // The stream's window no longer matters, but the connection's does: with 300,000 bytes
        // received and 100,000 taken, 200,000 are given back. Otherwise each abandoned tunnel
        // would shrink the window the others share.
        if (!stream.closed)
            nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_CANCEL);
        // What arrived and was never read still counts against the connection's window.
        if (const std::size_t unread = stream.received.size() - stream.taken)
            nghttp2_session_consume(session_, stream.id, unread);
        writeWake_.wake();
    }
    stream.received.clear();
    stream.taken = 0;
    stream.wakeAll();
}

// nghttp2 calls this after a whole frame, so onHeader has already stored the status and onData the
// bytes when the flags are examined here.
int H2Session::onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<H2Session*>(user);
    switch (frame->hd.type) {
    case NGHTTP2_GOAWAY:
        // This only stops new streams. nghttp2 itself closes those the node says it did not
        // process, and they arrive through onStreamClose.
        self->peerGoingAway_ = true;
        return 0;
    case NGHTTP2_PING:
        // The ACK flag marks an answer to our own PING; nghttp2 replies to the node's PINGs by
        // itself.
        if (frame->hd.flags & NGHTTP2_FLAG_ACK) {
            ++self->pingAnswers_;
            for (Wakeup* waiter : self->pingWaiters_)
                waiter->wake();
        }
        return 0;
    case NGHTTP2_HEADERS:
    case NGHTTP2_DATA:
        break;
    default:
        return 0;
    }
    Stream* stream = self->find(frame->hd.stream_id);
    if (!stream)
        return 0;
    // An informational answer (1xx) is followed by the real one.
    if (frame->hd.type == NGHTTP2_HEADERS && !stream->headed && stream->status >= 200) {
        stream->headed = true;
        stream->answered.wake();
    }
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
        stream->remoteEnded = true;
        stream->readable.wake();
        // An answer that ends before its head is complete is no answer.
        stream->answered.wake();
    }
    return 0;
}

int H2Session::onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                        std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                        std::uint8_t, void* user) {
    auto* self = static_cast<H2Session*>(user);
    Stream* stream = frame->hd.type == NGHTTP2_HEADERS ? self->find(frame->hd.stream_id) : nullptr;
    // Fields that follow the final head, such as trailers, must not change the status.
    if (!stream || stream->headed)
        return 0;
    const std::string_view field(reinterpret_cast<const char*>(name), nameLength);
    const std::string_view text(reinterpret_cast<const char*>(value), valueLength);
    // "407" becomes 4 * 100 + 0 * 10 + 7. A value that is not exactly three digits leaves the
    // status as it was, so it cannot complete the answer by itself.
    if (field == ":status" && text.size() == 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        stream->status = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    return 0;
}

int H2Session::onData(nghttp2_session* session, std::uint8_t, std::int32_t streamId,
                      const std::uint8_t* data, std::size_t length, void* user) {
    auto* self = static_cast<H2Session*>(user);
    Stream* stream = self->find(streamId);
    if (!stream || stream->dropped) {
        // No reader will take these bytes, so their window is returned at once; for the others
        // read() does it as they are taken.
        nghttp2_session_consume(session, streamId, length);
        return 0;
    }
    stream->received.append(reinterpret_cast<const char*>(data), length);
    stream->readable.wake();
    return 0;
}

int H2Session::onStreamClose(nghttp2_session* session, std::int32_t streamId,
                             std::uint32_t errorCode, void* user) {
    auto* self = static_cast<H2Session*>(user);
    const auto it = self->streams_.find(streamId);
    if (it == self->streams_.end())
        return 0;
    // Keeps the stream alive past the erase, since the map may hold the last reference.
    const std::shared_ptr<Stream> stream = it->second;
    self->streams_.erase(it);
    stream->closed = true;
    if (errorCode != NGHTTP2_NO_ERROR || !stream->remoteEnded)
        stream->broken = true;
    stream->wakeAll();
    // The last stream's end either finishes a retired session or starts the idle time again. No
    // wake is needed: this runs inside mem_recv, after which the read loop wakes the writer, or
    // inside mem_send, which the write loop keeps calling.
    if (self->streams_.empty()) {
        if (self->retired_)
            nghttp2_session_terminate_session(session, NGHTTP2_NO_ERROR);
        else
            self->armIdle();
    }
    return 0;
}

// Called from within the write loop's mem_send to fill one DATA frame. length already respects the
// frame size and the windows the node grants, which is how a slow node holds back write().
ssize_t H2Session::readOutgoing(nghttp2_session*, std::int32_t streamId, std::uint8_t* buffer,
                                std::size_t length, std::uint32_t* flags, nghttp2_data_source*,
                                void* user) {
    auto* self = static_cast<H2Session*>(user);
    Stream* stream = self->find(streamId);
    // A dropped stream's reset is on its way.
    if (!stream || stream->dropped)
        return NGHTTP2_ERR_DEFERRED;
    if (stream->sendLeft > 0) {
        // A 40,000-byte buffer with a length of 16,384 each time goes out as 16,384, 16,384 and
        // 7,232 bytes; the last copy clears the pointer and wakes the writer.
        const std::size_t n = std::min(length, stream->sendLeft);
        std::memcpy(buffer, stream->sending, n);
        stream->sending += n;
        stream->sendLeft -= n;
        if (stream->sendLeft == 0) {
            stream->sending = nullptr;
            stream->writable.wake();
        }
        return static_cast<ssize_t>(n);
    }
    if (stream->localEnded) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        // Zero bytes with the EOF flag make nghttp2 send END_STREAM. Zero without the flag would
        // not end the stream, so having nothing to send is reported as deferred instead.
        return 0;
    }
    return NGHTTP2_ERR_DEFERRED;
}

} // namespace tesk::core
