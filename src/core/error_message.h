#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tesk {

// An error whose message differs from its text form (what()). Error types whose text form adds a
// prefix or a reason ("Exception: ...", "ApiException: ...") derive from it as well, so the
// models' error handlers read the message a dialog should show, not the text form.
class MessageCarrier {
public:
    virtual ~MessageCarrier() = default;
    // None when the error has no readable message.
    virtual std::optional<QString> errorMessage() const = 0;
};

// The message of an error: a MessageCarrier's message, else a standard exception's non-empty
// what(); none for anything else (the handlers then use the translated "unexpected_error").
std::optional<QString> errorMessageOf(std::exception_ptr error);

} // namespace tesk
