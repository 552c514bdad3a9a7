#pragma once

#include <QString>

namespace tesk {

// Whether a decrypted secure entry holds what its key is written with: the preference map and
// the user record a JSON map, the host lists a JSON list, the caches JSON, the device identifier
// 32 lower-case hex digits. A value that decrypts into anything else was damaged (a bit flipped
// inside the ciphertext decrypts to a changed character) and counts as one that cannot be read.
// Keys of no known form always pass.
bool holdsItsKindOfValue(const QString& key, const QString& text);

} // namespace tesk
