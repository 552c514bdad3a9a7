/*
 * Keeps the text of the first failed rule while calls are chained, and throws it only when asked.
 */
#include "account/input_checks.h"

#include "api/api_errors.h"
#include "core/localisation.h"

namespace tesk {

InputChecks& InputChecks::rule(bool failed, const QStringList& keys) {
    if (failed && !failure_)
        failure_ = translateFirst(keys);
    return *this;
}

void InputChecks::throwOnFailure() const {
    if (failure_)
        throw ServerReasonException(failure_);
}

} // namespace tesk
