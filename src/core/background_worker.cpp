/*
 * Runs handed-off tasks on a pool capped at one thread, so they never overlap.
 */
#include "core/background_worker.h"

#include <QThreadPool>

namespace tesk {
namespace {

QThreadPool& worker() {
    // Never deleted, so no static destructor waits for running tasks at exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("background worker"));
        return made;
    }();
    return *pool;
}

} // namespace

void runOnBackgroundWorker(std::function<void()> task) {
    worker().start(std::move(task));
}

void waitForBackgroundWorker() {
    worker().waitForDone();
}

} // namespace tesk
