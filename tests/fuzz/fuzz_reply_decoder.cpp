// Feeds the HTTP reply body decoder: the first byte picks the "Content-Type", the rest is the
// body. Any input either decodes or throws ReplyFormatError; nothing else may happen.

#include "api/api_errors.h"
#include "api/reply_body.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QByteArray contentTypes[] = {
        "application/json; charset=utf-8",
        "text/plain; charset=US-ASCII",
        "application/json",
        "text/html; charset=\"utf8\"; boundary=x",
    };
    if (size == 0)
        return 0;
    const QByteArray& contentType = contentTypes[data[0] % 4];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        const std::optional<tesk::Json> result = tesk::decodeReplyBody(body, contentType);
        if (result && !result->is_object() && !result->is_string())
            std::abort();
        // What was decoded can be written again.
        if (result)
            (void)result->dump(-1, ' ', false, tesk::Json::error_handler_t::replace);
    } catch (const tesk::ReplyFormatError&) {
    }
    return 0;
}
