#pragma once

#include "account/account_peers.h"

#include <memory>

namespace tesk {

class AccessModel;
class StoreModel;

// What the accounts ask of the store, answered by the store's two models.
class ModelStoreAccounts : public StoreAccounts {
public:
    ModelStoreAccounts(std::shared_ptr<StoreModel> store, std::shared_ptr<AccessModel> accesses);
    void resetAccesses() override;
    void resetStore() override;
    AccessListModel* accessModel() override;

private:
    std::shared_ptr<StoreModel> store_;
    std::shared_ptr<AccessModel> accesses_;
};

} // namespace tesk
