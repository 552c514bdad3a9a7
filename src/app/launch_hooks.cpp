/*
 * Gives the whole process one set of hooks, created on first use.
 */
#include "app/launch_hooks.h"

namespace tesk {

LaunchHooks& launchHooks() {
    static LaunchHooks hooks;
    return hooks;
}

} // namespace tesk
