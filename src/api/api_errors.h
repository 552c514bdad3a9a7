#pragma once

#include "core/error_message.h"
#include "core/json.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tesk {

struct ReplyMap;

// The plain error of an endpoint wrapper: the service answered, but not with "ok". Its message is
// the answer's "reason" (none when the answer had none).
class ServerReasonException : public std::exception, public MessageCarrier {
public:
    explicit ServerReasonException(std::optional<QString> message = std::nullopt);

    const std::optional<QString>& message() const { return message_; }
    // "Exception: " followed by the message, or "Exception" alone.
    QString text() const { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }
    std::optional<QString> errorMessage() const override { return message_; }

private:
    std::optional<QString> message_;
    QString text_;
    std::string what_;
};

// A failed request as endpoint wrappers throw it: built from the "error" of a reply map.
class ApiException : public std::exception, public MessageCarrier {
public:
    // `errorMap` may be null. `raw` is the transport's own exception, when there was one.
    explicit ApiException(Json errorMap, std::exception_ptr raw = nullptr);
    // From a reply map's "error" (and its transport exception).
    explicit ApiException(const ReplyMap& reply);

    const Json& errorMap() const { return errorMap_; }
    // The error map's "message", else the translation of "error_503".
    const QString& message() const { return message_; }
    const std::optional<QString>& reason() const { return reason_; }
    // The error map's "error_code" ("" when it has none, as HTTP failures do).
    QString errorCode() const;
    std::exception_ptr raw() const { return raw_; }

    // "ApiException: ", then the reason and " -> " when there is one, then the message.
    QString text() const { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }
    std::optional<QString> errorMessage() const override { return message_; }

private:
    void initApiException();

    Json errorMap_;
    std::exception_ptr raw_;
    QString message_;
    std::optional<QString> reason_;
    QString text_;
    std::string what_;
};

// The data of a reply; an error reply throws its ApiException.
Json replyDataOrThrow(const ReplyMap& reply);

// The transports' own failures; mapTransportError gives each its error code. Their texts never
// hold the request's full address (legacy-mode queries carry passwords).

// A failed connection or request of the HTTP client (refused, reset, name lookup, its own
// time-out).
class HttpClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The caller's time-out elapsed before the exchange ended.
class RequestTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// TLS, handshake or certificate failure.
class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply that cannot be decoded.
class ReplyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the TCP frame transport's socket (refused, closed without a reply, undecodable).
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request that cannot be built (an address that does not parse, parameters that are no JSON).
class RequestBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text form of an exception ("" for none).
QString errorText(std::exception_ptr error);
// The kind of an exception by name ("HttpClientError", "TlsError", "ServerReasonException", ...).
QString errorKindName(std::exception_ptr error);
// Whether the exception is a client error of the HTTP client (what makes a network repair worth
// offering).
bool isHttpClientError(std::exception_ptr error);

// The error code of a transport failure: "error_7408" for an HTTP client error whose text holds
// "timed out", "error_7400" for any other HTTP client error, "error_9408" for the caller's
// time-out, "error_9502" for TLS, "error_9500" for everything else.
QString transportErrorCode(std::exception_ptr error);

} // namespace tesk
