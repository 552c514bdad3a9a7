#include "core/async.h"

#include "core/service_registry.h"

#include <QDebug>

#include <stdexcept>

namespace tesk {
namespace {
struct UncaughtErrors {
    UncaughtErrorHandler handler;
};
UncaughtErrorHandler& handlerSlot() {
    return registry().instance<UncaughtErrors>().handler;
}
} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler) {
    handlerSlot() = std::move(handler);
}

void reportUncaughtError(std::exception_ptr error) {
    if (auto& handler = handlerSlot()) {
        try {
            handler(error);
        } catch (...) {
            qWarning() << "uncaught-error handler failed";
        }
        return;
    }
    qWarning().noquote() << "uncaught error:" << describeError(error);
}

QString describeError(std::exception_ptr error) {
    if (!error)
        return QStringLiteral("no error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks) {
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

namespace {
// A wait that ends after `duration`. Only the timer holds the completer, so when the application
// ends first and drops the pending timer, the sleeper resumes with WaitAbandoned and its frame is
// freed instead of staying parked.
Completer<>::Awaiter wakeAfter(std::chrono::milliseconds duration) {
    Completer<> woken;
    QTimer::singleShot(duration, [woken]() mutable { woken.complete(); });
    return woken.operator co_await();
}
} // namespace

QCoro::Task<> doneTask() {
    co_return;
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    co_await wakeAfter(duration);
}

} // namespace tesk
