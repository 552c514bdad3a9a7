/*
 * Defines the abstract purchase service's destructor out of line, as the default.
 */
#include "store/purchase_service.h"

namespace tesk {

PurchaseService::~PurchaseService() = default;

} // namespace tesk
