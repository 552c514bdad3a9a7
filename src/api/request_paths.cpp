/*
 * Picks the path of a request, writes parameter maps as query text and splits an address into base
 * and path. Query text for a GET is encoded in two steps: encodeGetParams only marks the
 * delimiters found inside keys and values, and encodeFullAddress later escapes the whole path in
 * one pass. Escaping at once would go wrong, since the later pass also escapes "%": "%26" would
 * become "%2526". Text with marks in it must therefore go through encodeFullAddress before it is
 * sent.
 */
#include "api/request_paths.h"

#include "api/api_environment.h"

namespace tesk {
namespace {

// Noncharacters stand for the characters encodeGetParams marks until encodeFullAddress turns
// them into percent escapes; they are reserved for a program's internal use and never occur in
// interchanged text (a value that holds one gets U+FFFD in its place).
constexpr char16_t kMarkedAmpersand = 0xFDD0;
constexpr char16_t kMarkedHash = 0xFDD1;
constexpr char16_t kMarkedPlus = 0xFDD2;

// Only ASCII can pass. "%" is not in the list, so text that is already escaped gets escaped again.
bool keptAsIs(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    // Unreserved.
    case u'-':
    case u'_':
    case u'.':
    case u'~':
    case u'!':
    case u'*':
    case u'\'':
    case u'(':
    case u')':
    // Reserved.
    case u';':
    case u',':
    case u'/':
    case u'?':
    case u':':
    case u'@':
    case u'&':
    case u'=':
    case u'+':
    case u'$':
    case u'#':
        return true;
    default:
        return false;
    }
}

void appendEscaped(QString& out, const QByteArray& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    // The byte must be unsigned, or values from 0x80 up would give negative table indexes. 0xE9
    // splits into 14 and 9 and becomes "%E9".
    for (unsigned char byte : bytes) {
        out += u'%';
        out += QLatin1Char(hex[byte >> 4]);
        out += QLatin1Char(hex[byte & 15]);
    }
}

// "a&b" becomes "a", U+FDD0, "b" here and "a%26b" in encodeFullAddress. Marks already in the input
// are replaced first, so a value cannot bring in an escape of its own.
QString markForGet(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QChar(kMarkedAmpersand);
            break;
        case u'#':
            out += QChar(kMarkedHash);
            break;
        case u'+':
            out += QChar(kMarkedPlus);
            break;
        case kMarkedAmpersand:
        case kMarkedHash:
        case kMarkedPlus:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString joinPairs(const Json& map, bool forGet) {
    if (!map.is_object())
        return {};
    QString out;
    bool first = true;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!first)
            out += u'&';
        first = false;
        QString key = fromStd(it.key());
        QString value = jsonValueText(it.value());
        // Marking happens before the pairs are joined, so the "&" and "=" added here stay real
        // delimiters.
        if (forGet) {
            key = markForGet(key);
            value = markForGet(value);
        }
        out += key + u'=' + value;
    }
    return out;
}

// Without pairs no separator is written either, so a caller may append the result to a path
// unconditionally.
QString withSeparator(const QString& pairs, const QString& separator) {
    if (pairs.isEmpty() || separator.isEmpty())
        return pairs;
    return separator + pairs;
}

} // namespace

QString choosePath(std::optional<QString> currentPath, std::optional<QString> legacyPath,
                   std::optional<QString> tcpPath, std::optional<QString> mode) {
    // A path that is present but empty counts as a choice and stops the fallback; only an absent
    // one is passed over.
    const QString chosenMode = mode ? *mode : apiEnvironment().currentApiMode();
    std::optional<QString> path;
    if (chosenMode == QLatin1String("1"))
        path = legacyPath ? legacyPath : currentPath;
    else if (chosenMode == tcpModeWord())
        path = tcpPath ? tcpPath : (currentPath ? currentPath : legacyPath);
    else
        path = currentPath ? currentPath : legacyPath;
    return path.value_or(QString());
}

QString querySeparator(const QString& text) {
    return text.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?");
}

QString encodeQueryParams(const Json& map) {
    return joinPairs(map, false);
}

QString buildQueryString(const Json& map, const QString& separator) {
    return withSeparator(encodeQueryParams(map), separator);
}

QString encodeGetParams(const Json& map) {
    return joinPairs(map, true);
}

QString buildGetQueryString(const Json& map, const QString& separator) {
    return withSeparator(encodeGetParams(map), separator);
}

QString encodeFullAddress(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == kMarkedAmpersand) {
            out += QLatin1String("%26");
        } else if (c == kMarkedHash) {
            out += QLatin1String("%23");
        } else if (c == kMarkedPlus) {
            out += QLatin1String("%2B");
        } else if (keptAsIs(c)) {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            appendEscaped(out, text.mid(i, 2).toUtf8());
            ++i;
        } else {
            // A lone surrogate encodes as U+FFFD, as UTF-8 conversion does.
            appendEscaped(out, QString(QChar(c)).toUtf8());
        }
    }
    return out;
}

RequestTarget requestTarget(const QString& path, bool useGivenHost, const QString& host) {
    RequestTarget target;
    target.base = useGivenHost ? QString() : apiEnvironment().chosenHost;
    target.path = path;
    // Only the lengths are compared, not the text, so `path` must really begin with `host`. With a
    // host of 12 characters and a path of 20, the last 8 remain. A path shorter than the host is
    // left whole and keeps the base set above.
    if (!host.isEmpty() && target.path.size() >= host.size()) {
        target.path = target.path.mid(host.size());
        target.base = host;
    }
    // A full address must keep its scheme in front, so it gets no slash; otherwise "list" becomes
    // "/list" and joins cleanly to the base.
    if (!useGivenHost && !target.path.isEmpty() && !target.path.startsWith(u'/'))
        target.path.prepend(u'/');
    return target;
}

} // namespace tesk
