#include "node_health.h"

#include <algorithm>

namespace tesk::core {

void NodeHealth::answered() {
    std::lock_guard lock(mutex_);
    answered_ = true;
    failures_ = 0;
}

void NodeHealth::failed(int attempts) {
    std::lock_guard lock(mutex_);
    failures_ = std::min(failures_ + std::max(attempts, 0), kMaxCounted);
}

std::string NodeHealth::text() const {
    std::lock_guard lock(mutex_);
    if (failures_ >= kFailingAfter)
        return "failing " + std::to_string(failures_);
    return answered_ ? "ok" : "";
}

} // namespace tesk::core
