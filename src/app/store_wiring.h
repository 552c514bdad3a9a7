#pragma once

namespace tesk {

// Creates the store and access models and registers them, with what the accounts ask of the
// store answered through them. Keeps what is registered already (a test's own parts).
void wireStore();

} // namespace tesk
