#pragma once

#include "shell/screens/app_reinitialiser.h"

namespace tesk {

// Loads the stored user again and, while signed in, refreshes the status (a failure while a host
// is chosen signs out locally). Gives the token of the loaded record, "" when the refresh dropped
// the record.
QCoro::Task<QString> reloadStoredUser();

// The set-up after the diagnostics panel changed the host or the app identity word: the
// tunnel is closed, the configuration is fetched again (its failure ends the set-up with that
// error), the secure store follows a new word, and the translations, the user, the nodes and the
// accesses load again before the home screen opens.
class IdentityReinitialiser : public AppReinitialiser {
public:
    QCoro::Task<> reinitialise(QString previousWord) override;
};

} // namespace tesk
