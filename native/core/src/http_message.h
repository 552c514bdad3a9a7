#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small part of HTTP/1.1 a forwarding proxy needs: request heads, authorities, absolute
// URLs and status lines. Parsing is strict on purpose: whatever does not parse cleanly is
// refused rather than guessed at, since its text ends up in requests to the node.
namespace tesk::core::http {

struct Header {
    std::string name;
    std::string value;
};

struct RequestHead {
    std::string method;
    std::string target;
    std::string version; // "HTTP/1.0" or "HTTP/1.1"
    std::vector<Header> headers;
};

struct Authority {
    std::string host; // without the brackets of an IPv6 literal
    std::uint16_t port = 0;

    // "host:port", brackets around an IPv6 literal.
    std::string text() const;
};

struct AbsoluteTarget {
    Authority authority;
    std::string pathAndQuery; // never empty, starts with '/'
};

// Index just past the blank line that ends a head, or npos. Searching resumes at from, which
// may point into the middle of an earlier, incomplete read.
std::size_t findHeadEnd(std::string_view data, std::size_t from = 0);

// head: the text up to and including the blank line.
std::optional<RequestHead> parseRequestHead(std::string_view head);

// defaultPort 0: the port is required (CONNECT targets).
std::optional<Authority> parseAuthority(std::string_view text, std::uint16_t defaultPort);

// "http://host[:port][/path][?query]"; any other scheme, or user info, is refused.
std::optional<AbsoluteTarget> parseAbsoluteHttpTarget(std::string_view target);

// The head to send to the origin: origin-form request line, Host from the URL, hop-by-hop
// headers dropped, and "Connection: close" so the origin ends the exchange (the tunnel under
// it leads to that one origin only). An upgrade request keeps its Upgrade instead.
std::string originFormHead(const RequestHead& head, const AbsoluteTarget& target);

// Status code of a response head ("HTTP/1.1 200 ..."), if it is one.
std::optional<int> parseResponseStatus(std::string_view head);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Removes CR, LF and NUL, so an option value can never end a header line early.
std::string headerSafe(std::string_view text);

std::string base64(std::string_view data);

} // namespace tesk::core::http
