/*
 * Converts between JSON and the masked bytes of the TCP transport. Requests are serialised and
 * then masked; replies are unmasked, checked as UTF-8 and parsed. Both masks take their key from
 * the total length, so a reply can be decoded only once it is complete. Failures come back as a
 * TcpReply with an error and no data, while a refusal by the service carries both.
 */
#include "api/tcp_codec.h"

#include <QStringDecoder>

namespace tesk {

QByteArray serialiseTcpRequest(const TcpRequest& request, qint64 timestampMs) {
    Json frame = Json::object();
    frame["path"] = toStd(request.path);
    frame["domain"] = toStd(request.domain);
    frame["data"] = request.data;
    frame["timestamp"] = timestampMs;
    // The replace handler puts U+FFFD for invalid UTF-8, where the default handler would throw.
    return QByteArray::fromStdString(frame.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray maskRequestBytes(QByteArray bytes) {
    // 300 bytes give the key 44; a length divisible by 256 gives 0 and leaves the bytes as they
    // are. The length does not change, so a second pass restores the input.
    const char key = char(bytes.size() & 255);
    for (char& byte : bytes)
        byte ^= key;
    return bytes;
}

QByteArray unmaskReplyBytes(QByteArray bytes) {
    if (bytes.size() < 2)
        return bytes;
    const unsigned char key = static_cast<unsigned char>(bytes.size() & 255);
    // The loop must run upwards, because each step needs the byte before it already unmasked. For
    // 41 01 (hex) the key is 2, and 2 XOR 01 XOR 41 gives 42: "AB".
    for (qsizetype i = 1; i < bytes.size(); ++i)
        bytes[i] = char(key ^ static_cast<unsigned char>(bytes[i]) ^
                        static_cast<unsigned char>(bytes[i - 1]));
    return bytes;
}

QByteArray maskReplyBytes(QByteArray plain) {
    if (plain.size() < 2)
        return plain;
    const unsigned char key = static_cast<unsigned char>(plain.size() & 255);
    // Writes to a copy because each step needs the previous plain byte, not the masked one: "AB"
    // becomes 41 01 (hex).
    QByteArray out = plain;
    for (qsizetype i = 1; i < plain.size(); ++i)
        out[i] = char(key ^ static_cast<unsigned char>(plain[i]) ^
                      static_cast<unsigned char>(plain[i - 1]));
    return out;
}

Json TcpReply::toMap() const {
    Json map = Json::object();
    if (data)
        map["data"] = *data;
    if (error)
        map["error"] = *error;
    return map;
}

TcpReply tcpErrorReply(const QString& message) {
    TcpReply reply;
    reply.error = Json{{"message", toStd(message)}};
    return reply;
}

// The result points into `replyMap` and is valid only as long as that map is alive and unchanged.
const Json* tcpRefusalAnswer(const Json& replyMap) {
    if (!replyMap.is_object())
        return nullptr;
    const auto data = replyMap.find("data");
    const auto error = replyMap.find("error");
    if (data == replyMap.end() || error == replyMap.end() || !data->is_object())
        return nullptr;
    const auto status = data->find("status");
    if (status == data->end() || *status != "fail")
        return nullptr;
    // Only the error decodeTcpReply makes of the refusal, never one of the transport.
    const auto reason = data->find("reason");
    // Built just as decodeTcpReply builds it, with null for a missing reason, so equality
    // identifies that error.
    const Json made{{"message", reason != data->end() ? *reason : Json()}};
    return *error == made ? &*data : nullptr;
}

TcpReply decodeTcpReply(const QByteArray& received) {
    const QByteArray bytes = unmaskReplyBytes(received);
    // Stateless, since the whole reply is decoded in one call: a sequence cut off at the end is an
    // error, not a wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError has a meaning only after it.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return tcpErrorReply(QStringLiteral("FormatException: the reply is not valid UTF-8"));
    Json value;
    try {
        value = Json::parse(text.toStdString());
    } catch (const Json::exception& e) {
        return tcpErrorReply(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
    }
    if (!value.is_object())
        return tcpErrorReply(QStringLiteral("FormatException: the reply is no JSON object"));
    TcpReply reply;
    auto status = value.find("status");
    // The type check comes first because get<std::string> throws on a status that is no string.
    if (status != value.end() && status->is_string() && status->get<std::string>() == "fail") {
        auto reason = value.find("reason");
        reply.error = Json{{"message", reason != value.end() ? *reason : Json()}};
    }
    // Moved only now, because `status` and `reason` point into `value`. The error holds its own
    // copy of the reason.
    reply.data = std::move(value);
    return reply;
}

} // namespace tesk
