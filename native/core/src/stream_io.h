#pragma once

#include "http_message.h"

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <system_error>

namespace tesk::core {

// Reads until buffer holds a complete head (ended by a blank line) and returns the index just
// past it; whatever came after the head stays in buffer behind that index. On failure ec is
// set (message_size when the head outgrows limit) and 0 is returned.
template <class Stream>
asio::awaitable<std::size_t> readHead(Stream& stream, std::string& buffer, std::size_t limit,
                                      std::error_code& ec) {
    constexpr std::size_t kChunk = 4096;
    std::size_t scanned = 0;
    for (;;) {
        const std::size_t end = http::findHeadEnd(buffer, scanned);
        if (end != std::string::npos)
            co_return end;
        if (buffer.size() >= limit) {
            ec = asio::error::message_size;
            co_return 0;
        }
        scanned = buffer.size();
        buffer.resize(scanned + kChunk);
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(buffer.data() + scanned, kChunk),
                                            asio::redirect_error(asio::use_awaitable, ec));
        buffer.resize(scanned + n);
        if (ec)
            co_return 0;
    }
}

} // namespace tesk::core
