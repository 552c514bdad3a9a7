#include "connection/node_selection.h"

namespace tesk {

NodeSelection::~NodeSelection() = default;

} // namespace tesk
