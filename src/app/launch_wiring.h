#pragma once

namespace tesk {

// Wires the account layer and the launch sequence into the app: the user model (created now,
// so the stored record loads while the window comes up), the router's signed-in test and
// sign-out, the localisation's session handler and placeholder user, the hub report's session
// token, the forced sign-out dialog, the page bar's host check, and the start-up screen that
// runs the launch. The root view is built after it.
void installLaunchSequence();

} // namespace tesk
