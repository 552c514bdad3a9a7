/*
 * Passes each request of the accounts on to the matching store model, and does nothing for a model
 * that was given as null.
 */
#include "store/store_accounts.h"

#include "store/access_model.h"
#include "store/store_model.h"

#include <utility>

namespace tesk {

ModelStoreAccounts::ModelStoreAccounts(std::shared_ptr<StoreModel> store,
                                       std::shared_ptr<AccessModel> accesses)
    : store_(std::move(store)), accesses_(std::move(accesses)) {}

void ModelStoreAccounts::resetAccesses() {
    if (accesses_)
        accesses_->resetAccesses();
}

void ModelStoreAccounts::resetStore() {
    if (store_)
        store_->resetStore();
}

// Borrowed: accesses_ keeps the ownership, and the result is null without it.
AccessListModel* ModelStoreAccounts::accessModel() {
    return accesses_.get();
}

} // namespace tesk
