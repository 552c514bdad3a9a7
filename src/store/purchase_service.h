#pragma once

#include "store/store_product.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace tesk {

// A mobile store's purchase service as the store model uses it. Only store editions register
// one; without it the store counts as unavailable.
class PurchaseService {
public:
    struct ProductQuery {
        std::vector<StoreProductDetails> details;
        // The store's own message when the query failed in part or in whole.
        std::optional<QString> errorMessage;
    };

    virtual ~PurchaseService();
    virtual QCoro::Task<bool> isAvailable() = 0;
    // The ids in the order the plans list them, each once.
    virtual QCoro::Task<ProductQuery> queryProducts(QStringList ids) = 0;
};

} // namespace tesk
