#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>

namespace tesk {

// Turns a node's host name into its addresses.
class HostResolver {
public:
    virtual ~HostResolver();
    // The addresses of any family; empty when the lookup failed. The system's resolver unless
    // one is registered in its place.
    virtual QCoro::Task<QStringList> lookUp(QString host);
};

// How long a node's address look-up may take before the connect goes on without it; tests
// shorten it.
struct HostLookupLimits {
    std::chrono::milliseconds limit{10000};
};
HostLookupLimits& hostLookupLimits();

// The addresses of `host` from the registered resolver (else the system's), or none when the
// lookup fails or does not end within the limit: a resolver that never answers holds no connect.
QCoro::Task<QStringList> lookUpHostAddresses(QString host);

} // namespace tesk
