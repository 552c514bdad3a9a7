#pragma once

#include "core/completer.h"

#include <QObject>
#include <QThread>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tesk {

// The native thread has stopped (the process is ending): the call did not run.
class NativeWorkerStopped : public std::runtime_error {
public:
    NativeWorkerStopped() : std::runtime_error("the native thread has stopped") {}
};

// The one thread on which every call into the tunnel core library runs, in the order the calls
// were made. A call blocks only that thread; the GUI thread awaits it, so the window never
// freezes while the core works.
class NativeWorker {
public:
    NativeWorker();
    ~NativeWorker();
    NativeWorker(const NativeWorker&) = delete;
    NativeWorker& operator=(const NativeWorker&) = delete;

    bool isWorkerThread() const { return QThread::currentThread() == &thread_; }

    // Runs `job` on the native thread after every job queued before it. The awaiting coroutine
    // resumes on the thread that created the worker (the GUI thread), with the job's result or
    // its error; call it from that thread.
    template <typename F> QCoro::Task<std::invoke_result_t<F>> run(F job);

    // Runs `job` on the native thread, in the same order, and blocks the caller until it ends;
    // on the native thread itself it runs at once. For the few callers that cannot await.
    template <typename F> std::invoke_result_t<F> runBlocking(F job);

    // Lets the queued jobs finish and ends the thread; false when a job still runs at the
    // deadline (the thread then stays).
    bool stop(int waitMs);

private:
    void post(std::function<void()> job);
    void postHome(std::function<void()> done);
    void invokeBlocking(const std::function<void()>& job);

    QThread thread_;
    QObject* workerObject_;
    QObject home_;
};

// The process's native thread, started on first use from the GUI thread and stopped when the
// application object goes.
NativeWorker& nativeWorker();

template <typename F> QCoro::Task<std::invoke_result_t<F>> NativeWorker::run(F job) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        Completer<> done;
        post([this, job = std::move(job), done]() mutable {
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            postHome([done, error]() mutable {
                if (error)
                    done.completeWithError(error);
                else
                    done.complete();
            });
        });
        co_await done;
    } else {
        Completer<R> done;
        post([this, job = std::move(job), done]() mutable {
            std::optional<R> result;
            std::exception_ptr error;
            try {
                result.emplace(job());
            } catch (...) {
                error = std::current_exception();
            }
            postHome([done, result = std::move(result), error]() mutable {
                if (error)
                    done.completeWithError(error);
                else
                    done.complete(std::move(*result));
            });
        });
        co_return co_await done;
    }
}

template <typename F> std::invoke_result_t<F> NativeWorker::runBlocking(F job) {
    using R = std::invoke_result_t<F>;
    if (isWorkerThread())
        return job();
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        invokeBlocking([&] {
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<R> result;
        invokeBlocking([&] {
            try {
                result.emplace(job());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace tesk
