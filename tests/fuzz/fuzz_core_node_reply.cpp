// Feeds the tunnel core with what a node answers to its CONNECT: the head is read as the
// upstream reads it, within the same limit, and its status line parsed. What follows the head
// is handed to the client untouched, so the split must fall exactly after the first blank line,
// wherever the reads were cut.

#include "check.h"
#include "http_message.h"
#include "scripted_stream.h"

#include <cstdint>

namespace {

// As the upstream's own limit.
constexpr std::size_t kMaxNodeHead = 16 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tesk::fuzz::check;
    const auto read = tesk::fuzz::readHeadFrom(data, size, kMaxNodeHead);
    if (!read)
        return 0;
    check(read->headEnd == read->arrived.find("\r\n\r\n") + 4);
    check(read->arrived.substr(0, read->buffer.size()) == read->buffer);
    const auto status = tesk::core::http::parseResponseStatus(
        std::string_view(read->buffer).substr(0, read->headEnd));
    if (status)
        check(*status >= 0 && *status <= 999);
    return 0;
}
