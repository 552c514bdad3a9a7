#include "connection/node_probe.h"

#include "connection/node_probe_worker.h"
#include "core/completer.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <deque>
#include <mutex>
#include <utility>

namespace tesk {
namespace {

// How long the GUI thread takes arrived outcomes in one turn of its event loop.
constexpr qint64 kLandingSliceNs = 3'000'000;

// The GUI thread's side of the probe worker: the waits of the probes under way, each completed
// here when its outcome comes home, so a probe's coroutine always resumes on the GUI thread.
// Outcomes are taken a slice of time per turn of the event loop: a region's answers arriving
// together never hold the window up.
class ProbeHome {
public:
    ProbeHome() = default;
    ~ProbeHome() { stop(); }
    ProbeHome(const ProbeHome&) = delete;
    ProbeHome& operator=(const ProbeHome&) = delete;

    Completer<ProbeOutcome> start(ProbeExchange exchange, std::shared_ptr<ProbeCancel> cancel) {
        Completer<ProbeOutcome> done;
        if (stopped_) {
            done.completeWithError(std::make_exception_ptr(NodeProbesStopped()));
            return done;
        }
        const quint64 id = ++serial_;
        waits_.insert(id, done);
        worker_.start(std::move(exchange), std::move(cancel),
                      [this, id](ProbeOutcome outcome) { arrive(id, std::move(outcome)); });
        return done;
    }

    // Ends the worker; the probes still under way end as stopped.
    void stop() {
        if (std::exchange(stopped_, true))
            return;
        worker_.stop();
        auto waits = std::exchange(waits_, {});
        for (auto& done : waits)
            done.completeWithError(std::make_exception_ptr(NodeProbesStopped()));
    }

private:
    // On a probe thread.
    void arrive(quint64 id, ProbeOutcome outcome) {
        std::lock_guard lock(arrivalsMutex_);
        arrivals_.emplace_back(id, std::move(outcome));
        if (!std::exchange(takePosted_, true))
            postTake();
    }

    void postTake() {
        QMetaObject::invokeMethod(
            &home_, [this] { take(); }, Qt::QueuedConnection);
    }

    void take() {
        QElapsedTimer spent;
        spent.start();
        for (;;) {
            std::pair<quint64, ProbeOutcome> next;
            {
                std::lock_guard lock(arrivalsMutex_);
                if (arrivals_.empty()) {
                    takePosted_ = false;
                    return;
                }
                // The rest waits for the next turn, after the window's own events.
                if (spent.nsecsElapsed() >= kLandingSliceNs) {
                    postTake();
                    return;
                }
                next = std::move(arrivals_.front());
                arrivals_.pop_front();
            }
            land(next.first, next.second);
        }
    }

    void land(quint64 id, const ProbeOutcome& outcome) {
        const auto it = waits_.constFind(id);
        if (it == waits_.cend())
            return;
        Completer<ProbeOutcome> done = *it;
        waits_.erase(it);
        done.complete(outcome);
    }

    NodeProbeWorker worker_;
    // Receives the takes the worker posts; the worker has stopped before it goes.
    QObject home_;
    QHash<quint64, Completer<ProbeOutcome>> waits_;
    quint64 serial_ = 0;
    bool stopped_ = false;
    std::mutex arrivalsMutex_;
    std::deque<std::pair<quint64, ProbeOutcome>> arrivals_;
    bool takePosted_ = false;
};

ProbeHome*& homeInstance() {
    static ProbeHome* home = nullptr;
    return home;
}

bool& probesEnded() {
    static bool ended = false;
    return ended;
}

// The probe worker's connections close and its threads end before the application object does.
void stopProbes() {
    probesEnded() = true;
    delete std::exchange(homeInstance(), nullptr);
}

// The process's probe worker, started on first use from the GUI thread.
ProbeHome* probeHome() {
    auto& home = homeInstance();
    if (!home && !probesEnded()) {
        home = new ProbeHome;
        qAddPostRoutine(stopProbes);
    }
    return home;
}

} // namespace

void ProbeCancel::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel))
        return;
    if (abort_)
        abort_();
}

void ProbeCancel::onCancel(std::function<void()> abort) {
    std::lock_guard lock(mutex_);
    abort_ = std::move(abort);
    if (abort_ && isCancelled())
        abort_();
}

ProbeLimits& probeLimits() {
    return registry().instance<ProbeLimits>();
}

QByteArray stateRequest(const QString& host) {
    return (QStringLiteral("GET /system/state?t=") + host + QStringLiteral(" HTTP/1.1\r\nHost: ") +
            host + QStringLiteral("\r\nConnection: close\r\n\r\n"))
        .toUtf8();
}

Json parseStateAnswer(const QByteArray& answer) {
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return Json::object();
    // "HTTP/1.1 200 OK": the code is the second word of the first line.
    const QByteArray statusLine = answer.left(answer.indexOf("\r\n"));
    const QList<QByteArray> words = statusLine.split(' ');
    if (!statusLine.startsWith("HTTP/") || words.size() < 2 || words[1].size() != 3 ||
        !words[1].startsWith('2'))
        return Json::object();
    const std::optional<Json> body = parseJson(answer.mid(headerEnd + 4));
    return body && body->is_object() ? *body : Json::object();
}

QCoro::Task<QByteArray> exchangeNodeState(QString address, quint16 port, QString host,
                                          std::shared_ptr<ProbeCancel> cancel) {
    ProbeHome* home = probeHome();
    if (!home)
        throw NodeProbesStopped();
    ProbeExchange exchange;
    exchange.address = address.toStdString();
    exchange.port = port;
    exchange.host = host.toStdString();
    exchange.caFile = QFile::encodeName(settings().text("nodeCaFile")).toStdString();
    exchange.request = stateRequest(host);
    exchange.limits = probeLimits();
    const ProbeOutcome outcome = co_await home->start(std::move(exchange), cancel);
    // A cancel that came after the answer still keeps the answer from its caller.
    if (outcome.cancelled || (cancel && cancel->isCancelled()))
        throw NodeProbeError(QStringLiteral("Speed test cancelled"));
    if (!outcome.error.isEmpty())
        throw NodeProbeError(outcome.error, outcome.addressNotAvailable);
    co_return outcome.answer;
}

} // namespace tesk
