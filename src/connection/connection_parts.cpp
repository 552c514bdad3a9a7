#include "connection/network_repair.h"
#include "connection/node_selection.h"

namespace tesk {

NodeSelection::~NodeSelection() = default;
NetworkRepair::~NetworkRepair() = default;

} // namespace tesk
