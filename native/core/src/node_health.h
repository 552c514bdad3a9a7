#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace tesk::core {

// Whether the node of one proxy period still answers, judged from the connections through it.
// A connection reports once, when its tunnel is open or has failed for good; any thread may
// report and read.
//
// One failed connection proves little (a reset on the way, a node restarting), so the node
// counts as failing only after two failed attempts in a row: a connection whose immediate
// retry also failed, or two connections that each ran out of time. Any answer of the node,
// even a refusal, shows that it is there and clears the count: a site the node cannot reach
// is the site's failure, not the node's.
class NodeHealth {
public:
    static constexpr int kFailingAfter = 2;
    // The count stops here, so the texts stay a small set.
    static constexpr int kMaxCounted = 1000;

    void answered();
    void failed(int attempts);

    // "" while nothing is known, "ok", or "failing <n>" with n the failed attempts in a row.
    std::string text() const;
    // When the last report came (the clock's zero before the first): a watch checks the node
    // itself only when nothing else has told how it answers for a while.
    std::chrono::steady_clock::time_point lastReport() const;

private:
    mutable std::mutex mutex_;
    bool answered_ = false;
    int failures_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
};

} // namespace tesk::core
