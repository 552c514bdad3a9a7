/*
 * Turns a caught exception of unknown type into text by rethrowing it; the order of the handlers
 * decides which message wins.
 */
#include "core/error_message.h"

namespace tesk {

std::optional<QString> errorMessageOf(std::exception_ptr error) {
    if (!error)
        return std::nullopt;
    try {
        // MessageCarrier comes first, since such an error may also be a std::exception.
        std::rethrow_exception(error);
    } catch (const MessageCarrier& carrier) {
        return carrier.errorMessage();
    } catch (const std::exception& standard) {
        const QString text = QString::fromUtf8(standard.what());
        if (text.isEmpty())
            return std::nullopt;
        return text;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace tesk
