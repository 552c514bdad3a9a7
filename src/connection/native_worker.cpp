/*
 * Carries jobs to one thread through its Qt event queue, and their completions back through the
 * queue of the thread that built the worker. The shared instance is created on demand and torn
 * down by a routine that Qt runs as the application object is destroyed.
 */
#include "connection/native_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

namespace tesk {
namespace {

constexpr int kStopWaitMs = 10000;

NativeWorker*& workerInstance() {
    static NativeWorker* worker = nullptr;
    return worker;
}

void stopNativeWorker() {
    NativeWorker* worker = std::exchange(workerInstance(), nullptr);
    // A native call that never returns keeps its thread; the process is ending anyway.
    if (worker && worker->stop(kStopWaitMs))
        delete worker;
}

} // namespace

NativeWorker::NativeWorker() : workerObject_(new QObject) {
    thread_.setObjectName(QStringLiteral("tesk-native"));
    workerObject_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, workerObject_, &QObject::deleteLater);
    thread_.start();
}

NativeWorker::~NativeWorker() {
    stop(kStopWaitMs);
}

bool NativeWorker::stop(int waitMs) {
    // A thread that has already ended counts as stopped, so the destructor's own call returns at
    // once after stopNativeWorker() has waited.
    if (thread_.isFinished() || !thread_.isRunning())
        return true;
    thread_.quit();
    return thread_.wait(QDeadlineTimer(waitMs));
}

void NativeWorker::post(std::function<void()> job) {
    if (!thread_.isRunning())
        throw NativeWorkerStopped();
    QMetaObject::invokeMethod(workerObject_, std::move(job), Qt::QueuedConnection);
}

void NativeWorker::postHome(std::function<void()> done) {
    // home_ belongs to the constructing thread, so done runs when that thread's event loop next
    // handles its queue.
    QMetaObject::invokeMethod(&home_, std::move(done), Qt::QueuedConnection);
}

void NativeWorker::invokeBlocking(const std::function<void()>& job) {
    if (!thread_.isRunning())
        throw NativeWorkerStopped();
    // Would deadlock on the native thread itself, which is why runBlocking() calls the job
    // directly there.
    QMetaObject::invokeMethod(workerObject_, job, Qt::BlockingQueuedConnection);
}

NativeWorker& nativeWorker() {
    auto& worker = workerInstance();
    if (!worker) {
        worker = new NativeWorker;
        qAddPostRoutine(stopNativeWorker);
    }
    return *worker;
}

} // namespace tesk
