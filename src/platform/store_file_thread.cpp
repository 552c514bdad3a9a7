/*
 * Runs queued jobs one by one on a single thread, then resumes their coroutines through a call
 * posted to home_. A job moves from waiting_ to finished_, and resumeFinished() empties that list.
 * The mutex guards both lists, the running count and the flags, but is released while callers
 * resume, so they can queue more.
 */
#include "platform/store_file_thread.h"

#include <QCoreApplication>

namespace tesk::platform {
namespace {

void endStoreFileThread() {
    // The callers still waiting are resumed before the application object goes, so none stays
    // suspended for ever.
    storeFileThread().end(QDeadlineTimer(5000));
}

} // namespace

StoreFileThread::StoreFileThread() : thread_([this] { serve(); }) {}

StoreFileThread::~StoreFileThread() {
    end(QDeadlineTimer(5000));
}

bool StoreFileThread::queue(std::shared_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            waiting_.push_back(std::move(job));
            changed_.notify_all();
            return true;
        }
    }
    // No thread would take the job now; false lets the caller go on without suspending.
    job->work();
    return false;
}

void StoreFileThread::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // A stop takes effect only once waiting_ is empty, so accepted jobs still run.
        if (waiting_.empty())
            return;
        std::shared_ptr<Job> job = std::move(waiting_.front());
        waiting_.pop_front();
        // Counts the job that has left waiting_, so finish() does not see an idle thread.
        ++running_;
        lock.unlock();
        job->work();
        lock.lock();
        --running_;
        finished_.push_back(std::move(job));
        changed_.notify_all();
        // One wake serves many jobs: if three end before the event loop turns, only the first
        // posts.
        if (!std::exchange(wakePosted_, true)) {
            lock.unlock();
            QMetaObject::invokeMethod(
                &home_, [this] { resumeFinished(); }, Qt::QueuedConnection);
            lock.lock();
        }
    }
}

bool StoreFileThread::resumeFinished() {
    std::vector<std::shared_ptr<Job>> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(finished_);
        // Cleared under the same lock as the swap, so a job ending later posts a new wake.
        wakePosted_ = false;
    }
    for (const auto& job : done) {
        if (auto caller = std::exchange(job->caller, {}))
            caller.resume();
    }
    return !done.empty();
}

bool StoreFileThread::finish(QDeadlineTimer deadline) {
    bool resumed = false;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const auto idle = [this] { return waiting_.empty() && running_ == 0; };
            while (!idle()) {
                if (deadline.hasExpired())
                    return resumed;
                changed_.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()));
            }
        }
        // Resumed callers may have queued more, so look again until a pass resumes nobody.
        if (!resumeFinished())
            return resumed;
        resumed = true;
    }
}

void StoreFileThread::end(QDeadlineTimer deadline) {
    finish(deadline);
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after the post routine, stops here.
        if (stopping_)
            return;
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    // What ran after the last look: its callers too.
    resumeFinished();
}

StoreFileThread& storeFileThread() {
    static StoreFileThread thread;
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine(endStoreFileThread);
        return true;
    }();
    (void)endsWithTheApplication;
    return thread;
}

} // namespace tesk::platform
