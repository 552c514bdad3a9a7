/*
 * Defines the destructors of the two screen interfaces, whose other methods are pure virtual.
 */
#include "connection/node_screens.h"

namespace tesk {

AutoSelectProgress::~AutoSelectProgress() = default;
NodeScreens::~NodeScreens() = default;

} // namespace tesk
