/*
 * Keeps a map of purchase attempts in the secure store. A change takes the lock, reads the map,
 * applies a function to it and writes it back, all in one turn. Counting and removing are just
 * such functions handed to editPendingTransactions. readStored and writeStored do not lock, so
 * they must be called with the turn already held.
 */
#include "store/pending_transactions.h"

#include "core/async_lock.h"
#include "core/clock.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <utility>

namespace tesk {
namespace {

// The one queue of the map's readers and writers.
struct PendingTransactionsQueue {
    AsyncLock lock;
};

// The lock lives in the registry, so callers anywhere in the process share the same one.
AsyncLock& queue() {
    return registry().instance<PendingTransactionsQueue>().lock;
}

QCoro::Task<Json> readStored() {
    Json transactions = Json::object();
    try {
        const std::optional<Json> stored = co_await secureReadJson(keys::pendingTransactions);
        if (!stored || !stored->is_object())
            co_return transactions;
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            // A malformed entry is skipped rather than failing the whole map: {"a": {"attempt": 2,
            // "note": "x"}, "b": 5} reads as {"a": {"attempt": 2}}.
            if (!it.value().is_object())
                continue;
            Json entry = Json::object();
            for (auto field = it.value().begin(); field != it.value().end(); ++field) {
                if (const std::optional<qint64> number = jsonWholeNumber(field.value()))
                    entry[field.key()] = *number;
            }
            transactions[it.key()] = std::move(entry);
        }
    } catch (...) {
        // Drops what was gathered so far, so a failed read gives an empty map and not half of one.
        transactions = Json::object();
    }
    co_return transactions;
}

QCoro::Task<> writeStored(Json transactions) {
    if (transactions.empty())
        co_await secureWrite(std::nullopt, keys::pendingTransactions);
    else
        co_await secureWrite(toJsonText(transactions), keys::pendingTransactions);
}

// " 1700000000000 " is trimmed and read; "2024-01-01" or no text leaves read false and gives the
// current time.
qint64 startDateOf(const std::optional<QString>& transactionDate) {
    bool read = false;
    const qint64 date = transactionDate ? transactionDate->trimmed().toLongLong(&read) : 0;
    return read ? date : Clock::nowMs();
}

} // namespace

QCoro::Task<Json> readPendingTransactions() {
    const AsyncLock::Guard turn = co_await queue().acquire();
    co_return co_await readStored();
}

qint64 purchaseAttempts(const Json& transactions, const QString& key) {
    if (!transactions.is_object())
        return 0;
    const auto entry = transactions.find(toStd(key));
    if (entry == transactions.end() || !entry->is_object())
        return 0;
    // An entry without "attempt" yields null here, which counts as 0.
    return jsonWholeNumber(entry->value("attempt", Json())).value_or(0);
}

QCoro::Task<> editPendingTransactions(std::function<void(Json&)> edit) {
    // The guard lasts until the coroutine ends, across both the read and the write. Released
    // between them, two edits could start from the same map and the later write would undo the
    // earlier. If edit throws, nothing is written.
    const AsyncLock::Guard turn = co_await queue().acquire();
    Json transactions = co_await readStored();
    edit(transactions);
    co_await writeStored(std::move(transactions));
}

QCoro::Task<> countPurchaseAttempt(QString key, std::optional<QString> transactionDate) {
    // Worked out before queueing, so a fallback to now means the time of the call, not the time
    // its turn came.
    const qint64 startDate = startDateOf(transactionDate);
    const std::function<void(Json&)> count = [key, startDate](Json& transactions) {
        // Indexing an unknown key inserts null, which the object test then replaces with a fresh
        // entry. The first delivery thus goes from 0 to 1, the next to 2, and the transaction date
        // stays that of the first.
        Json& entry = transactions[toStd(key)];
        if (!entry.is_object())
            entry = Json{{"attempt", 0}, {"transactionDate", startDate}};
        entry["attempt"] = jsonWholeNumber(entry.value("attempt", Json())).value_or(0) + 1;
    };
    co_await editPendingTransactions(count);
}

QCoro::Task<> removePendingTransaction(QString key) {
    const std::function<void(Json&)> remove = [key](Json& transactions) {
        // Erasing a key that is not there changes nothing, so removing a purchase twice does no
        // harm.
        transactions.erase(toStd(key));
    };
    co_await editPendingTransactions(remove);
}

} // namespace tesk
