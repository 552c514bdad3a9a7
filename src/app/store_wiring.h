#pragma once

namespace tesk {

// Creates the store and access models and registers them, with what the accounts ask of the
// store answered through them, the purchase flow's dialogs and, in a store edition with a
// purchase service, the subscription to its purchases. Keeps what is registered already (a
// test's own parts).
void wireStore();

} // namespace tesk
