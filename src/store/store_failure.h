#pragma once

#include <exception>

namespace tesk {

// The end of a failed store operation, through the user model's one error policy: the failure
// as its caller shows it is thrown (an error without a readable message becomes the translated
// "unexpected_error"), or HandledFailure when the failure ended the session instead, whose
// device-logged-out dialog is all the user sees.
[[noreturn]] void throwStoreFailure(std::exception_ptr error);

// Whether the failure is the service's own answer (a refusal with its reason), as opposed to a
// request that never got one (the network, the host, the transport).
bool isServiceRefusal(std::exception_ptr error);

} // namespace tesk
