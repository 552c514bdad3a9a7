/*
 * Answers session and screen questions through the registered services, with a default when there
 * is none.
 */
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/session_source.h"

namespace tesk {

SessionSource::~SessionSource() = default;
ScreenPresence::~ScreenPresence() = default;

std::optional<SessionFacts> currentSession() {
    if (auto source = registry().get<SessionSource>())
        return source->currentSession();
    return std::nullopt;
}

bool hasScreen() {
    // A missing ScreenPresence counts as having no screen.
    auto presence = registry().get<ScreenPresence>();
    return presence && presence->hasScreen();
}

} // namespace tesk
