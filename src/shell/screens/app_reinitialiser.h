#pragma once

#include <QString>

#include <QCoroTask>

namespace tesk {

// Sets the client up again after the diagnostics panel changed the API host or the app identity
// word: the configuration, the secure store's namespace, the translations, the user, the nodes and
// the accesses, then the home screen. The root provides it.
class AppReinitialiser {
public:
    virtual ~AppReinitialiser();
    // `previousWord` is the identity word before the change (the current one when unchanged).
    // Throws when the configuration cannot be fetched; what was done by then stays done.
    virtual QCoro::Task<> reinitialise(QString previousWord) = 0;
};

} // namespace tesk
