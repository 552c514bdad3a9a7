/*
 * Parses request heads, authorities and absolute http URLs, and writes a new request head from the
 * parsed pieces. The parsers work on views into the caller's buffer but return structs that own
 * copies of the text, so the buffer may go once they return. Input that breaks a rule gives
 * nullopt as a whole, with no partial result. originFormHead joins the two main paths: it takes
 * the headers from parseRequestHead and the destination from parseAbsoluteHttpTarget, which itself
 * relies on parseAuthority. Nothing here keeps state between calls.
 */
#include "http_message.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

namespace tesk::core::http {
namespace {

// The token characters of HTTP, which methods and header names are made of. Space and colon are
// not among them, so "Host : x" fails as a header line.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// There is no ':' in this set, and parseAuthority relies on that to refuse an IPv6 address written
// without brackets.
bool isHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Checks characters only, not the structure of an address: "1:2" passes as well as "::1".
bool isIpv6LiteralChar(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Accepts 1 to 65535. Leading zeros pass within the five characters, so "00080" gives 80, while
// "65536", "0" and "80x" are refused.
std::optional<std::uint16_t> parsePortText(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so the end pointer must be
    // compared too; otherwise "80x" would pass as 80.
    if (ec != std::errc() || ptr != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Folds ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// Splits a comma-separated header value into lower-case tokens.
std::vector<std::string> listTokens(std::string_view value) {
    std::vector<std::string> tokens;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = trim(value.substr(0, comma));
        // Empty items are skipped: "close, ,X-Foo" gives "close" and "x-foo".
        if (!item.empty())
            tokens.push_back(lower(item));
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return tokens;
}

} // namespace

std::string Authority::text() const {
    // A colon in the host is enough to tell an IPv6 literal, as parseAuthority lets none into a
    // host name. "::1" with port 443 becomes "[::1]:443".
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string out = ipv6 ? "[" + host + "]" : host;
    out += ':';
    out += std::to_string(port);
    return out;
}

std::size_t findHeadEnd(std::string_view data, std::size_t from) {
    // Step back so a terminator split across two reads is still found.
    from = from >= 3 ? from - 3 : 0;
    // The result counts the four bytes of the terminator, so it is the length of the head and the
    // offset of whatever follows it.
    const std::size_t at = data.find("\r\n\r\n", from);
    return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

std::optional<RequestHead> parseRequestHead(std::string_view head) {
    RequestHead request;
    std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    // Exactly two spaces are required. With no space at all, firstSpace + 1 wraps to 0 and the
    // second search fails as well, so both positions are npos here.
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos ||
        requestLine.find(' ', secondSpace + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target =
        requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(secondSpace + 1);
    if (!isToken(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    // Spaces are already excluded by the split, so this catches tabs, other control characters and
    // DEL. The unsigned parameter matters: as a negative char, a byte from 0x80 up would count as
    // below 0x20 and be refused.
    if (std::any_of(target.begin(), target.end(),
                    [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return std::nullopt;
    request.method = method;
    request.target = target;
    request.version = version;

    std::size_t pos = lineEnd + 2;
    // Each round takes one line, and only the empty line ends the loop with success. Running out
    // of text first means the head is incomplete and is refused; text after the empty line is not
    // looked at.
    for (;;) {
        lineEnd = head.find("\r\n", pos);
        if (lineEnd == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = head.substr(pos, lineEnd - pos);
        pos = lineEnd + 2;
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        // A folded continuation line starts with white space and has no name: refused.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return std::nullopt;
        const std::string_view value = trim(line.substr(colon + 1));
        // The line was cut at the first CR LF pair, so what can still turn up here is a lone CR or
        // LF, or a NUL. Some receivers take a lone LF as a line end, which would make one header
        // into two.
        if (std::any_of(value.begin(), value.end(),
                        [](unsigned char c) { return c == '\0' || c == '\r' || c == '\n'; }))
            return std::nullopt;
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return request;
}

std::optional<Authority> parseAuthority(std::string_view text, std::uint16_t defaultPort) {
    Authority authority;
    std::string_view portText;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        // The shortest literal is "::", which puts the closing bracket at index 3 in "[::]"; a
        // smaller index means too little text between the brackets.
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close < 3)
            return std::nullopt;
        const std::string_view host = text.substr(1, close - 1);
        if (!std::all_of(host.begin(), host.end(), isIpv6LiteralChar))
            return std::nullopt;
        authority.host = host;
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        // Splitting at the last colon leaves any earlier one in the host, where isHostNameChar
        // refuses it: "::1" splits into ":" and "1" and fails.
        const std::size_t colon = text.rfind(':');
        std::string_view host = text;
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
            hasPort = true;
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostNameChar))
            return std::nullopt;
        authority.host = host;
    }
    // A colon promises a port, so "host:" is refused even when there is a default; the default
    // serves only when no colon was given.
    if (hasPort) {
        const auto port = parsePortText(portText);
        if (!port)
            return std::nullopt;
        authority.port = *port;
    } else {
        if (defaultPort == 0)
            return std::nullopt;
        authority.port = defaultPort;
    }
    return authority;
}

std::optional<AbsoluteTarget> parseAbsoluteHttpTarget(std::string_view target) {
    constexpr std::string_view kScheme = "http://";
    if (target.size() <= kScheme.size() ||
        !equalsIgnoreCase(target.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    target.remove_prefix(kScheme.size());
    // The authority ends at the first '/', '?' or '#', or with the text when none is there.
    const std::size_t authorityEnd = std::min(target.find_first_of("/?#"), target.size());
    const std::string_view authorityText = target.substr(0, authorityEnd);
    if (authorityText.find('@') != std::string_view::npos)
        return std::nullopt;
    auto authority = parseAuthority(authorityText, 80);
    if (!authority)
        return std::nullopt;
    std::string_view rest = target.substr(authorityEnd);
    rest = rest.substr(0, rest.find('#'));
    AbsoluteTarget result;
    result.authority = std::move(*authority);
    const bool needsSlash = rest.empty() || rest.front() != '/';
    result.pathAndQuery.reserve(rest.size() + 1);
    if (needsSlash)
        result.pathAndQuery.push_back('/');
    result.pathAndQuery.append(rest);
    return result;
}

std::string originFormHead(const RequestHead& head, const AbsoluteTarget& target) {
    std::vector<std::string> connectionTokens;
    bool hasUpgradeHeader = false;
    // A pass of its own before anything is written, since a Connection header may come after the
    // headers it names.
    for (const Header& header : head.headers) {
        if (equalsIgnoreCase(header.name, "Connection") ||
            equalsIgnoreCase(header.name, "Proxy-Connection")) {
            for (std::string& token : listTokens(header.value))
                connectionTokens.push_back(std::move(token));
        }
        if (equalsIgnoreCase(header.name, "Upgrade"))
            hasUpgradeHeader = true;
    }
    // Both parts are needed: an Upgrade header, and "upgrade" listed as a connection option. With
    // only one of them the request is sent on as an ordinary one.
    const bool upgrade = hasUpgradeHeader &&
                         std::find(connectionTokens.begin(), connectionTokens.end(), "upgrade") !=
                             connectionTokens.end();

    // Tells which headers to leave out: the fixed names, and those the client listed as connection
    // options, so "Connection: close, X-Foo" drops X-Foo too. Host and Connection are dropped
    // because this function writes its own, and keeping them would send them twice.
    const auto isHopByHop = [&](const std::string& name) {
        for (const char* fixed : {"Connection", "Proxy-Connection", "Keep-Alive",
                                  "Proxy-Authorization", "TE", "Host"}) {
            if (equalsIgnoreCase(name, fixed))
                return true;
        }
        if (equalsIgnoreCase(name, "Upgrade"))
            return !upgrade;
        const std::string lowered = lower(name);
        return std::find(connectionTokens.begin(), connectionTokens.end(), lowered) !=
                   connectionTokens.end() &&
               lowered != "upgrade";
    };

    std::string out;
    out.reserve(512);
    out += head.method;
    out += ' ';
    out += target.pathAndQuery;
    out += ' ';
    out += head.version;
    out += "\r\nHost: ";
    // Port 80 is the default for http and is left out: "example.com" for port 80,
    // "example.com:8080" otherwise. An IPv6 host needs its brackets in either case.
    out += target.authority.port == 80 ? (target.authority.host.find(':') != std::string::npos
                                              ? "[" + target.authority.host + "]"
                                              : target.authority.host)
                                       : target.authority.text();
    out += "\r\n";
    for (const Header& header : head.headers) {
        if (isHopByHop(header.name))
            continue;
        out += header.name;
        out += ": ";
        out += header.value;
        out += "\r\n";
    }
    out += upgrade ? "Connection: Upgrade\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

std::optional<int> parseResponseStatus(std::string_view head) {
    // The code sits at a fixed place: in "HTTP/1.1 200" the space is at index 8 and the digits at
    // 9 to 11, so twelve characters are the least that will do.
    if (head.size() < 12 || head.substr(0, 7) != "HTTP/1." || head[8] != ' ')
        return std::nullopt;
    const std::string_view code = head.substr(9, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // A fourth digit, as in "HTTP/1.1 2000", must not be read as 200.
    if (head.size() > 12 && head[12] != ' ' && head[12] != '\r')
        return std::nullopt;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto fold = [](char c) {
                   return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
               };
               return fold(x) == fold(y);
           });
}

std::string headerSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\0')
            out.push_back(c);
    }
    return out;
}

std::string base64(std::string_view data) {
    // Four characters for each started group of three bytes: 5 bytes give 4 * (7 / 3) = 8.
    // EVP_EncodeBlock also writes a NUL behind the text, which falls on the string's own
    // terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()));
    out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return out;
}

} // namespace tesk::core::http
