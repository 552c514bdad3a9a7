/*
 * Filters the stored-key table once, on first use, down to the preferences marked as kept at
 * launch.
 */
#include "core/stored_keys.h"

namespace tesk {

const QStringList& keptPreferenceKeys() {
    static const QStringList kept = [] {
        QStringList names;
        for (const StoredKey& key : kStoredKeys)
            if (key.home == KeyHome::Preferences && key.keptAtLaunch)
                names << key.text();
        return names;
    }();
    return kept;
}

} // namespace tesk
