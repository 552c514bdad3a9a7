#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <QCoroTask>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tesk::platform {

// The one thread on which the protected store's file is read and replaced, one job after another
// in the order they were queued. Replacing the file syncs it to the disk, which takes from a
// millisecond to a tenth of a second; on this thread the GUI thread never waits for it, only the
// coroutine that asked does.
class StoreFileThread {
public:
    StoreFileThread();
    ~StoreFileThread();
    StoreFileThread(const StoreFileThread&) = delete;
    StoreFileThread& operator=(const StoreFileThread&) = delete;

    // Runs `job` on the thread after every job queued before it; the job is queued at once. The
    // awaiting coroutine resumes on the thread that queued it, from its event loop (or from
    // finish()), with the job's value or its exception. Queue from the GUI thread.
    template <typename F> QCoro::Task<std::invoke_result_t<F>> run(F job);

    // Waits until every job queued so far has ended and resumes their callers, again for the jobs
    // those queue, until none is left or the deadline passes. For a clean exit and the end of
    // the application, where no event loop runs. Gives whether any caller was resumed.
    bool finish(QDeadlineTimer deadline);
    // Finishes as above, then ends the thread; a job queued after that runs at once on the
    // caller's thread.
    void end(QDeadlineTimer deadline);

private:
    // One queued job and what its caller waits for; the thread fills in the outcome.
    struct Job {
        std::function<void()> work;
        std::coroutine_handle<> caller;
    };
    template <typename R> struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };
    struct Queued {
        StoreFileThread* thread;
        std::shared_ptr<Job> job;
        bool await_ready() const noexcept { return false; }
        // Runs the job at once, without suspending, once the thread has ended.
        bool await_suspend(std::coroutine_handle<> caller) {
            job->caller = caller;
            return thread->queue(job);
        }
        void await_resume() const noexcept {}
    };
    template <typename R, typename Stored>
    static QCoro::Task<R> awaitOutcome(Queued queued, std::shared_ptr<Outcome<Stored>> outcome);

    // False when the job ran at once on the caller's thread.
    bool queue(std::shared_ptr<Job> job);
    void serve();
    // Resumes the callers of the jobs that have ended, in their order.
    bool resumeFinished();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::vector<std::shared_ptr<Job>> finished_;
    int running_ = 0;
    bool stopping_ = false;
    bool wakePosted_ = false;
    QObject home_;
    std::thread thread_;
};

// The process's store thread, started on first use and ended with the application object, after
// the jobs still queued have run and their callers have been resumed.
StoreFileThread& storeFileThread();

template <typename R, typename Stored>
QCoro::Task<R> StoreFileThread::awaitOutcome(Queued queued,
                                             std::shared_ptr<Outcome<Stored>> outcome) {
    co_await queued;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

template <typename F> QCoro::Task<std::invoke_result_t<F>> StoreFileThread::run(F job) {
    using R = std::invoke_result_t<F>;
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto outcome = std::make_shared<Outcome<Stored>>();
    auto queued = std::make_shared<Job>();
    queued->work = [outcome, job = std::move(job)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                job();
                outcome->value.emplace(true);
            } else {
                outcome->value.emplace(job());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    return awaitOutcome<R, Stored>(Queued{this, std::move(queued)}, std::move(outcome));
}

} // namespace tesk::platform
