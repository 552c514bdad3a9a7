#pragma once

#include "account/user_model.h"

#include <exception>

namespace tesk {

// What a screen shows of an account operation's failure: nothing after a forced sign-out, whose
// dialog is all the user sees; the failure itself otherwise.
inline std::exception_ptr failureToShow(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HandledFailure&) {
        return nullptr;
    } catch (...) {
        return error;
    }
}

} // namespace tesk
