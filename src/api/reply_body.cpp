/*
 * Turns the bytes of a reply body into text and the text into a JSON value. The charset from the
 * header decides how the bytes are read and which of them are refused. Only text shaped like an
 * object on a single line is parsed; other text is passed on as a JSON string, and an empty body
 * gives no value.
 */
#include "api/reply_body.h"

#include "api/api_errors.h"

#include <QStringDecoder>
#include <QStringList>

namespace tesk {
namespace {

bool isLineBreak(char16_t c) {
    // The line terminators that stop "." in "^{.*}$".
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// Only the shape is tested, not the JSON. "{}" followed by a line feed fails on its last character
// and stays plain text.
bool isSingleLineObjectText(const QString& text) {
    if (!text.startsWith(u'{') || !text.endsWith(u'}'))
        return false;
    for (QChar c : text) {
        if (isLineBreak(c.unicode()))
            return false;
    }
    return true;
}

} // namespace

QString charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so the parameters start at 1. The first charset wins:
    // application/json; charset="UTF-8" gives "utf-8".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            continue;
        if (part.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return QString::fromLatin1(value).toLower();
    }
    return {};
}

QString decodeBodyText(const QByteArray& body, const QByteArray& contentType) {
    const QString charset = charsetOf(contentType);
    if (charset == QLatin1String("utf-8") || charset == QLatin1String("utf8") ||
        charset == QLatin1String("csutf8")) {
        // Stateless makes a sequence cut off at the end of the body an error instead of a state
        // kept for more input. Decoding happens when the result becomes a QString, so hasError is
        // asked only afterwards.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(body);
        if (decoder.hasError())
            throw ReplyFormatError("FormatException: the reply is not valid UTF-8");
        return text;
    }
    static const QStringList asciiNames = {QStringLiteral("us-ascii"),
                                           QStringLiteral("ascii"),
                                           QStringLiteral("us"),
                                           QStringLiteral("iso-ir-6"),
                                           QStringLiteral("ansi_x3.4-1968"),
                                           QStringLiteral("ansi_x3.4-1986"),
                                           QStringLiteral("iso_646.irv:1991"),
                                           QStringLiteral("iso646-us"),
                                           QStringLiteral("ibm367"),
                                           QStringLiteral("cp367"),
                                           QStringLiteral("csascii")};
    if (asciiNames.contains(charset)) {
        for (char byte : body) {
            // Where char is signed, bytes above 127 are negative and would pass the comparison
            // without the cast.
            if (static_cast<unsigned char>(byte) > 127)
                throw ReplyFormatError("FormatException: the reply is not ASCII");
        }
    }
    // Also the way for a missing or unknown charset. Latin-1 has a character for each byte value,
    // so this cannot fail.
    return QString::fromLatin1(body);
}

std::optional<Json> decodeReplyBody(const QByteArray& body, const QByteArray& contentType) {
    const QString text = decodeBodyText(body, contentType);
    if (text.isEmpty())
        return std::nullopt;
    if (!isSingleLineObjectText(text))
        return Json(toStd(text));
    Json value;
    try {
        value = Json::parse(text.toStdString());
    } catch (const Json::exception& e) {
        throw ReplyFormatError(std::string("FormatException: ") + e.what());
    }
    if (!value.is_object())
        throw ReplyFormatError("FormatException: the reply is no JSON object");
    return value;
}

} // namespace tesk
