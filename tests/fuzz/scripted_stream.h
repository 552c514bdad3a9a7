#pragma once

// A stream for the tunnel core's head reader that hands out the fuzzer's bytes in pieces of a
// chosen size and then ends, so readHead meets a terminator split across reads, a head that
// outgrows its limit and a peer that stops early, just as on a socket.

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "stream_io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tesk::fuzz {

class ScriptedStream {
public:
    ScriptedStream(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

    template <class Token>
    asio::awaitable<std::size_t> async_read_some(asio::mutable_buffer buffer, Token token) {
        std::error_code& ec = token.ec_;
        if (bytes_.empty()) {
            ec = asio::error::eof;
            co_return 0;
        }
        const std::size_t n = std::min({buffer.size(), bytes_.size(), piece_});
        std::memcpy(buffer.data(), bytes_.data(), n);
        bytes_.remove_prefix(n);
        ec = {};
        co_return n;
    }

private:
    std::string_view bytes_;
    std::size_t piece_;
};

// A head as the core's readHead gives it from the bytes after the first, which picks the size of
// each read (1 to 256 bytes): the buffer read and the index just past the head. None when
// readHead fails (no head before the bytes end, or a head beyond `limit`).
struct ReadHead {
    std::string_view arrived;
    std::string buffer;
    std::size_t headEnd = 0;
};

inline std::optional<ReadHead> readHeadFrom(const std::uint8_t* data, std::size_t size,
                                            std::size_t limit) {
    if (size == 0)
        return std::nullopt;
    ReadHead read;
    read.arrived = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    ScriptedStream stream(read.arrived, std::size_t(data[0]) + 1);
    std::error_code ec;
    static asio::io_context loop;
    loop.restart();
    asio::co_spawn(
        loop,
        [&]() -> asio::awaitable<void> {
            read.headEnd = co_await core::readHead(stream, read.buffer, limit, ec);
        },
        asio::detached);
    loop.run();
    if (ec)
        return std::nullopt;
    return read;
}

} // namespace tesk::fuzz
