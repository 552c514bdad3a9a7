#pragma once

// The threads the node probes run on. Only node_probe.cpp uses them: callers probe through
// exchangeNodeState.

#include "connection/node_probe.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tesk {

// One state exchange as the probe worker runs it.
struct ProbeExchange {
    std::string address;
    std::uint16_t port = 0;
    // The name the node's certificate must carry, also sent as the server name; the address
    // when empty.
    std::string host;
    // The file of the CAs trusted beside the system's; empty for the system's alone.
    std::string caFile;
    QByteArray request;
    ProbeLimits limits;
};

// What became of one exchange.
struct ProbeOutcome {
    QByteArray answer;
    // Empty when the node answered.
    QString error;
    bool addressNotAvailable = false;
    bool cancelled = false;
};

// Asio over OpenSSL on a few threads of its own. Every exchange with the same CA file shares one
// TLS client context, built there the first time it is needed (the system's CAs are read once per
// process), so a region's probes all at once cost one trust store, not one each, and their
// handshakes overlap on the threads.
class NodeProbeWorker {
public:
    NodeProbeWorker();
    ~NodeProbeWorker();
    NodeProbeWorker(const NodeProbeWorker&) = delete;
    NodeProbeWorker& operator=(const NodeProbeWorker&) = delete;

    // Starts `exchange`; `done` runs on a probe thread, once, with its outcome, unless the
    // threads stop first. A cancel thrown meanwhile drops the connection at once.
    void start(ProbeExchange exchange, std::shared_ptr<ProbeCancel> cancel,
               std::function<void(ProbeOutcome)> done);
    // Drops every connection and ends the threads; the `done` of an exchange still under way
    // never runs.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tesk
