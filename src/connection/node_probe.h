#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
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

// The state request of a node's host.
QByteArray stateRequest(const QString& host);
// The state a node answered: the JSON object after the first header end; an empty map when
// there is none or it is no object.
Json parseStateAnswer(const QByteArray& answer);

// One state exchange over TLS, direct (never through a proxy): connects to address and port,
// checks `stillCurrent` (throws "Speed test cancelled" when it says no), starts TLS verifying
// the certificate for `host` against the system's and the "nodeCaFile" CAs, checks again, sends
// the request and reads until the node closes, the answer holds the body its Content-Length
// announces, or the limit of bytes is reached. Throws
// NodeProbeError.
QCoro::Task<QByteArray> exchangeNodeState(QString address, quint16 port, QString host,
                                          std::function<bool()> stillCurrent);

} // namespace tesk
