#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tesk::platform {

// A failure of the store. `platformFailure` marks the platform's own transient kind, which
// callers retry; anything else is final.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, bool platformFailure)
        : std::runtime_error(what), platformFailure_(platformFailure) {}
    bool isPlatformFailure() const { return platformFailure_; }

private:
    bool platformFailure_;
};

// The per-user protected key-value store. Values arrive already encrypted; keys are plain.
class ProtectedStore {
public:
    virtual ~ProtectedStore() = default;
    // None when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

using ProtectedStoreFactory = std::function<std::shared_ptr<ProtectedStore>()>;

// The platform's store with its default options. On Windows the one protected store of the user;
// elsewhere one file in the application-support folder. Neither splits entries by namespace, so
// a change of the app identity loses nothing.
std::shared_ptr<ProtectedStore> defaultProtectedStore();

// Replaces what defaultProtectedStore() builds (tests hand in a double); an empty factory
// restores the platform's.
void setProtectedStoreFactory(ProtectedStoreFactory factory);

} // namespace tesk::platform
