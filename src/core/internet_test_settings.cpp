/*
 * Hands out the one shared settings object held by the registry.
 */
#include "core/internet_test_settings.h"

#include "core/service_registry.h"

namespace tesk {

InternetTestSettings& internetTestSettings() {
    return registry().instance<InternetTestSettings>();
}

} // namespace tesk
