#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tesk::platform {

// A failure of the store. `platformFailure` marks the platform's own transient kind, which
// callers retry; anything else is final. `damaged` marks a store that cannot be read as a whole
// (empty, cut short, not a map of entries, not a file): nothing in it can be read or written until
// it is set aside.
class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, bool platformFailure, bool damaged = false)
        : std::runtime_error(what), platformFailure_(platformFailure), damaged_(damaged) {}
    bool isPlatformFailure() const { return platformFailure_; }
    bool isDamaged() const { return damaged_; }

private:
    bool platformFailure_;
    bool damaged_;
};

// The per-user protected key-value store. Values arrive already encrypted; keys are plain.
class ProtectedStore {
public:
    virtual ~ProtectedStore() = default;
    // None when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Every key held, in the store's order.
    virtual QCoro::Task<QStringList> keys() = 0;
    // Moves the whole store aside, untouched, under a name of its own beside it that ends in
    // `suffix` (never over another file), and leaves an empty store in its place. Gives where the
    // old store now lies. Throws StoreError when it cannot.
    virtual QCoro::Task<QString> setAside(QString suffix) = 0;
    // Where the store lives, for messages and to tell stores apart; "" when it has no place.
    virtual QString location() const = 0;
};

// The platform's store with its default options. On Windows the one protected store of the user;
// elsewhere one file in the application-support folder. Neither splits entries by namespace, so
// a change of the app identity loses nothing.
std::shared_ptr<ProtectedStore> defaultProtectedStore();

// What makes the secure store's protected store. The root registers none and the platform's
// is used; a test registers one that hands out a double.
class ProtectedStoreFactory {
public:
    virtual ~ProtectedStoreFactory() = default;
    virtual std::shared_ptr<ProtectedStore> create() = 0;
};

} // namespace tesk::platform
