#include "core/internet_test_settings.h"

namespace tesk {

InternetTestSettings& internetTestSettings() {
    static InternetTestSettings settings;
    return settings;
}

} // namespace tesk
