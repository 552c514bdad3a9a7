// Feeds the TCP frame reply decoder with raw received bytes, and checks that the reply mask
// round-trips. Decoding never throws: a bad reply is an error reply.

#include "api/tcp_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tesk::TcpReply reply = tesk::decodeTcpReply(bytes);
    if (!reply.data && !reply.error)
        std::abort();
    if (reply.data && !reply.data->is_object())
        std::abort();
    (void)reply.toMap().dump(-1, ' ', false, tesk::Json::error_handler_t::replace);

    if (tesk::unmaskReplyBytes(tesk::maskReplyBytes(bytes)) != bytes)
        std::abort();
    if (tesk::maskRequestBytes(tesk::maskRequestBytes(bytes)) != bytes)
        std::abort();
    return 0;
}
