/*
 * Builds the exceptions that endpoint wrappers throw and classifies stored exceptions for texts,
 * kind names and error codes. An exception_ptr cannot be inspected directly, so the classifiers
 * rethrow it and let the matching catch clause decide; nothing they rethrow escapes to the caller.
 */
#include "api/api_errors.h"

#include "api/reply_map.h"
#include "core/localisation.h"

namespace tesk {
ServerReasonException::ServerReasonException(std::optional<QString> message)
    : message_(std::move(message)) {
    // An empty message is still a message and gives "Exception: " with nothing after it; only a
    // missing one gives the bare word.
    text_ = message_ ? QStringLiteral("Exception: ") + *message_ : QStringLiteral("Exception");
    // The UTF-8 copy is kept as a member because what() returns a pointer into it, which must
    // outlive the call.
    what_ = text_.toStdString();
}

ApiException::ApiException(Json errorMap, std::exception_ptr raw)
    : errorMap_(std::move(errorMap)), raw_(std::move(raw)) {
    initApiException();
}

ApiException::ApiException(const ReplyMap& reply) : errorMap_(reply.error()), raw_(reply.raw) {
    initApiException();
}

Json replyDataOrThrow(const ReplyMap& reply) {
    if (reply.hasError())
        throw ApiException(reply);
    return reply.data();
}

// Shared by both constructors and run after errorMap_ is set, since all texts derive from it. A
// map with reason "invalid token" and message "Expired" gives "ApiException: invalid token ->
// Expired". The fallback translation is fetched here, once, so a later language change does not
// alter an existing exception.
void ApiException::initApiException() {
    message_ = jsonText(errorMap_, "message").value_or(translate(QStringLiteral("error_503")));
    reason_ = jsonText(errorMap_, "reason");
    text_ = QStringLiteral("ApiException: ");
    if (reason_)
        text_ += *reason_ + QStringLiteral(" -> ");
    text_ += message_;
    what_ = text_.toStdString();
}

QString ApiException::errorCode() const {
    return jsonTextOrEmpty(errorMap_, "error_code");
}

QString errorText(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

QString errorKindName(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        // The specific types must stay ahead of std::exception, which is the base of them all and
        // would otherwise catch them first.
        std::rethrow_exception(error);
    } catch (const ServerReasonException&) {
        return QStringLiteral("ServerReasonException");
    } catch (const ApiException&) {
        return QStringLiteral("ApiException");
    } catch (const HttpClientError&) {
        return QStringLiteral("HttpClientError");
    } catch (const RequestTimeoutError&) {
        return QStringLiteral("RequestTimeoutError");
    } catch (const TlsError&) {
        return QStringLiteral("TlsError");
    } catch (const ReplyFormatError&) {
        return QStringLiteral("ReplyFormatError");
    } catch (const SocketError&) {
        return QStringLiteral("SocketError");
    } catch (const RequestBuildError&) {
        return QStringLiteral("RequestBuildError");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
    }
    return QStringLiteral("Unknown");
}

bool isHttpClientError(std::exception_ptr error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientError&) {
        return true;
    } catch (...) {
    }
    return false;
}

QString transportErrorCode(std::exception_ptr error) {
    try {
        // A null error skips the rethrow and ends at the general code, "error_9500".
        if (error)
            std::rethrow_exception(error);
    } catch (const HttpClientError& e) {
        // The HTTP client's own time-out is recognised by its text alone, in any letter case:
        // "Connection Timed Out" gives "error_7408", "Connection refused" gives "error_7400".
        return QString::fromUtf8(e.what()).toLower().contains(QLatin1String("timed out"))
                   ? QStringLiteral("error_7408")
                   : QStringLiteral("error_7400");
    } catch (const RequestTimeoutError&) {
        return QStringLiteral("error_9408");
    } catch (const TlsError&) {
        return QStringLiteral("error_9502");
    } catch (...) {
    }
    return QStringLiteral("error_9500");
}

} // namespace tesk
