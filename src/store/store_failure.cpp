/*
 * Sorts failures by rethrowing them, since an exception_ptr can't be inspected directly.
 */
#include "store/store_failure.h"

#include "account/user_model.h"
#include "api/api_errors.h"

#include <utility>

namespace tesk {

void throwStoreFailure(std::exception_ptr error) {
    // A null result means the user model has dealt with the failure itself, so only HandledFailure
    // is left to throw.
    const std::exception_ptr shown = userModelOf()->takeFailure(std::move(error));
    if (!shown)
        throw HandledFailure();
    std::rethrow_exception(shown);
}

bool isServiceRefusal(std::exception_ptr error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ServerReasonException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tesk
