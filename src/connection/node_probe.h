#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tesk {

// Limits of one state probe; tests shorten them.
struct ProbeLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds handshake{10000};
    // The whole answer, from the request sent until the node closes.
    std::chrono::milliseconds read{10000};
    qsizetype maxAnswerBytes = qsizetype(64) * 1024;
};
ProbeLimits& probeLimits();

// A probe that failed on its way: refused, timed out, a certificate that does not check out,
// an answer cut off or cancelled by a newer probe of the same node.
class NodeProbeError : public std::runtime_error {
public:
    explicit NodeProbeError(const QString& message, bool addressNotAvailable = false)
        : std::runtime_error(message.toStdString()), addressNotAvailable_(addressNotAvailable) {}
    // The system could not use the local address for the connection (an interface that went
    // away under a tunnel); the node settings are pushed again before the retry.
    bool addressNotAvailable() const { return addressNotAvailable_; }

private:
    bool addressNotAvailable_;
};

// The probe worker has stopped because the process is ending: the probe did not run to its end
// and nobody waits for its result.
class NodeProbesStopped : public std::runtime_error {
public:
    NodeProbesStopped() : std::runtime_error("the probe worker has stopped") {}
};

// The cancel switch of one probe. The GUI thread throws it (a newer probe of the node, the
// model going away); the probe worker then drops the connection at once, and the probe ends as
// cancelled whatever the node answered.
class ProbeCancel {
public:
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // What the first cancel runs (at once when already cancelled); empty to clear it. For the
    // probe worker, which hands in how to reach its connection.
    void onCancel(std::function<void()> abort);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> abort_;
};

// The state request of a node's host.
QByteArray stateRequest(const QString& host);
// The state a node answered: the JSON object after the first header end; an empty map when
// there is none or it is no object, and when the status line is not a success: a node that
// answers with an error (a 500 from the server behind it, a 503 while it restarts) is not
// working, whatever its body says.
Json parseStateAnswer(const QByteArray& answer);

// One state exchange over TLS, direct (never through a proxy), run on the process's probe
// worker so that neither the handshake nor the trust store ever costs the GUI thread: connects
// to address and port, starts TLS verifying the certificate for `host` against the system's and
// the "nodeCaFile" CAs, sends the request and reads until the node closes, the answer holds the
// body its Content-Length announces, or the limit of bytes is reached. The probes share one TLS
// client context per CA file. Resumes on the calling (GUI) thread. A cancelled probe fails with
// "Speed test cancelled", also when its answer had come in already. Throws NodeProbeError, or
// NodeProbesStopped once the process is ending.
QCoro::Task<QByteArray> exchangeNodeState(QString address, quint16 port, QString host,
                                          std::shared_ptr<ProbeCancel> cancel);

} // namespace tesk
