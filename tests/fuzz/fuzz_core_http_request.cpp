// Feeds the tunnel core's local proxy with what a program on the computer sends it: the request
// head is read as the proxy reads it, parsed, its target taken as a CONNECT authority or an
// absolute URL, and a plain request rewritten into the head that goes to the origin. Whatever
// the proxy forwards must parse again as the same request: nothing of the input may end a line
// or the head early.

#include "check.h"
#include "http_message.h"
#include "scripted_stream.h"

#include <cstdint>
#include <string>

namespace {

using namespace tesk::core;
using tesk::fuzz::check;

// As the proxy's own limit.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

void checkAuthority(const http::Authority& authority) {
    check(authority.port != 0);
    const auto again = http::parseAuthority(authority.text(), 0);
    check(again && again->host == authority.host && again->port == authority.port);
}

void checkForwarded(const http::RequestHead& request, const http::AbsoluteTarget& target) {
    const std::string forwarded = http::originFormHead(request, target);
    check(http::findHeadEnd(forwarded) == forwarded.size());
    const auto again = http::parseRequestHead(forwarded);
    check(again && again->method == request.method && again->version == request.version &&
          again->target == target.pathAndQuery);
    int hosts = 0;
    for (const http::Header& header : again->headers)
        hosts += http::equalsIgnoreCase(header.name, "Host") ? 1 : 0;
    check(hosts == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = tesk::fuzz::readHeadFrom(data, size, kMaxRequestHead);
    if (!read)
        return 0;
    const std::string_view head = std::string_view(read->buffer).substr(0, read->headEnd);
    check(head.size() >= 4 && head.substr(head.size() - 4) == "\r\n\r\n");
    const auto request = http::parseRequestHead(head);
    if (!request)
        return 0;
    for (const http::Header& header : request->headers)
        check(http::headerSafe(header.value) == header.value);
    if (request->method == "CONNECT") {
        if (const auto authority = http::parseAuthority(request->target, 0))
            checkAuthority(*authority);
        return 0;
    }
    const auto target = http::parseAbsoluteHttpTarget(request->target);
    if (!target)
        return 0;
    checkAuthority(target->authority);
    check(!target->pathAndQuery.empty() && target->pathAndQuery.front() == '/');
    checkForwarded(*request, *target);
    return 0;
}
