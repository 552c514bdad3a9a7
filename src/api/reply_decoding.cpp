#include "api/reply_decoding.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/refresh_bookkeeping.h"
#include "core/app_globals.h"
#include "core/localisation.h"

#include <QStringDecoder>

namespace tesk {
namespace {

bool isLineBreak(char16_t c) {
    // The line terminators that stop "." in "^{.*}$".
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isSingleLineObjectText(const QString& text) {
    if (!text.startsWith(u'{') || !text.endsWith(u'}'))
        return false;
    for (QChar c : text) {
        if (isLineBreak(c.unicode()))
            return false;
    }
    return true;
}

Json rawResponseSummary(const std::shared_ptr<const HttpReply>& reply) {
    if (!reply)
        return nullptr;
    return Json{{"statusCode", reply->statusCode}, {"reasonPhrase", toStd(reply->reasonPhrase)}};
}

// Notes the reply's "last_modified"; a changed configuration starts its refresh.
void handOffLastModified(const std::shared_ptr<ApiClient>& client, const Json& result) {
    if (!result.is_object())
        return;
    auto it = result.find("last_modified");
    if (it == result.end())
        return;
    recordLastModified(*client, *it);
    if (!it->is_object() || !it->contains("config"))
        return;
    const auto times = client->fetchTimes.constFind(appGlobals().currentLanguage);
    if (times == client->fetchTimes.constEnd() || !times->contains(QStringLiteral("config")))
        return;
    if (needsRefresh(*client, QStringLiteral("config")))
        startConfigRefresh(client);
    else if (!needsRefresh(*client, QStringLiteral("config"), {.keepWhenUnknown = false}))
        markRefreshed(*client, QStringLiteral("config"));
}

} // namespace

QString charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            continue;
        if (part.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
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
            if (static_cast<unsigned char>(byte) > 127)
                throw ReplyFormatError("FormatException: the reply is not ASCII");
        }
    }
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

ReplyMap finishReply(std::shared_ptr<ApiClient> client, std::optional<Json> result,
                     const QString& baseHost, bool useGivenHost,
                     std::shared_ptr<const HttpReply> reply) {
    const auto& environment = apiEnvironment();
    if (!useGivenHost && !baseHost.isEmpty() && !environment.activeHosts.contains(baseHost) &&
        baseHost != customApiHost())
        throw ServerReasonException(QStringLiteral("Host changed"));

    if (result) {
        try {
            handOffLastModified(client, *result);
        } catch (...) {
            // The bookkeeping never decides the fate of a reply.
        }
    }

    ReplyMap out;
    if ((reply && reply->statusCode < 400) || (!reply && result)) {
        Json answer = result ? std::move(*result) : Json::object();
        if (answer.is_object() && answer.contains("data"))
            out.map = std::move(answer);
        else
            out.map = Json{{"data", std::move(answer)}};
        // Beside the map only: a success carries no "rawResponse" entry.
        out.rawResponse = std::move(reply);
        return out;
    }

    if (result && result->is_object() && result->contains("error")) {
        out.map = std::move(*result);
    } else {
        const int status = reply ? reply->statusCode : 0;
        const QString phrase = reply ? reply->reasonPhrase : QString();
        const QString code = status ? QString::number(status) : QStringLiteral("500");
        Json error = Json::object();
        error["code"] = status ? status : 500;
        error["reason"] = toStd(phrase.isEmpty() ? QStringLiteral("Unknown error") : phrase);
        error["message"] = toStd(translateFirst(
            {QStringLiteral("error_503_with_code"), QStringLiteral("error_503")}, std::nullopt,
            {{QStringLiteral("code"), code}, {QStringLiteral("phrase"), phrase}}));
        if (result && result->is_object()) {
            for (auto it = result->begin(); it != result->end(); ++it)
                error[it.key()] = it.value();
        }
        out.map = Json{{"error", std::move(error)}};
    }
    out.map["rawResponse"] = rawResponseSummary(reply);
    out.rawResponse = std::move(reply);
    return out;
}

} // namespace tesk
