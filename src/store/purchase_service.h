#pragma once

#include "store/store_product.h"

#include <QSet>
#include <QString>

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
    virtual QCoro::Task<ProductQuery> queryProducts(QSet<QString> ids) = 0;
};

} // namespace tesk
