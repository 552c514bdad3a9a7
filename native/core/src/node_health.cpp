/*
 * Keeps a mutex-guarded count of failed attempts since the last answer and turns it into a short
 * status text.
 */
#include "node_health.h"

#include <algorithm>

namespace tesk::core {

void NodeHealth::answered() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    failures_ = 0;
    lastReport_ = std::chrono::steady_clock::now();
}

void NodeHealth::failed(int attempts) {
    std::lock_guard lock(mutex_);
    // A negative number of attempts adds nothing, and 999 plus 2 stays at 1000.
    failures_ = std::min(failures_ + std::max(attempts, 0), kMaxCounted);
    lastReport_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point NodeHealth::lastReport() const {
    std::lock_guard lock(mutex_);
    return lastReport_;
}

std::string NodeHealth::text() const {
    std::lock_guard lock(mutex_);
    // A single failure after an answer still reads "ok".
    if (failures_ >= kFailingAfter)
        return "failing " + std::to_string(failures_);
    return answered_ ? "ok" : "";
}

} // namespace tesk::core
