/*
 * Defines the destructor of NodeListAccess out of line, as defaulted.
 */
#include "connection/node_list_access.h"

namespace tesk {

NodeListAccess::~NodeListAccess() = default;

} // namespace tesk
