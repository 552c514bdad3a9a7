#pragma once

#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tesk {

// The store purchases not completed yet, counted per delivery in the secure store: purchase key
// to {"attempt": deliveries, "transactionDate": milliseconds since the epoch}. Every read, change
// and write goes through one queue, so changes started without waiting never lose each other.

// The stored map, each entry's whole-number fields only; empty when there is none or it cannot
// be read. Waits for the changes queued before it.
QCoro::Task<Json> readPendingTransactions();
// The deliveries recorded for `key`; 0 when there is no entry.
qint64 purchaseAttempts(const Json& transactions, const QString& key);
// Counts one more delivery of the purchase; a new entry starts at the purchase's transaction date
// (a text of milliseconds), or now when it has none that reads.
QCoro::Task<> countPurchaseAttempt(QString key, std::optional<QString> transactionDate);
// Forgets the purchase; the entry itself goes once the map is empty.
QCoro::Task<> removePendingTransaction(QString key);
// Reads the map, lets `edit` change it and stores the result (deleting the entry when it is
// empty), in turn with every other change.
QCoro::Task<> editPendingTransactions(std::function<void(Json&)> edit);

} // namespace tesk
