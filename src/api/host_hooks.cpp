/*
 * Holds the process's one set of hooks, created on first use.
 */
#include "api/host_hooks.h"

namespace tesk {

ApiHooks& apiHooks() {
    static ApiHooks hooks;
    return hooks;
}

} // namespace tesk
