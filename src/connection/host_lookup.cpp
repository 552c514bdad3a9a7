/*
 * Resolves a host name to address strings through a registered resolver or the system's; a failed
 * lookup and one that runs out of time both end as an empty list, so callers cannot tell them
 * apart.
 */
#include "connection/host_lookup.h"

#include "core/async.h"
#include "core/completer.h"
#include "core/service_registry.h"

#include <QHostAddress>
#include <QHostInfo>

#include <memory>

namespace tesk {

HostResolver::~HostResolver() = default;

QCoro::Task<QStringList> HostResolver::lookUp(QString host) {
    Completer<QStringList> done;
    // The callback holds its own copy of the completer, so it does not depend on this coroutine's
    // locals.
    QHostInfo::lookupHost(host, [done](const QHostInfo& info) mutable {
        QStringList addresses;
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress& address : info.addresses())
                addresses.append(address.toString());
        }
        done.complete(addresses);
    });
    co_return co_await done;
}

HostLookupLimits& hostLookupLimits() {
    return registry().instance<HostLookupLimits>();
}

QCoro::Task<QStringList> lookUpHostAddresses(QString host) {
    std::shared_ptr<HostResolver> resolver = registry().get<HostResolver>();
    if (!resolver)
        resolver = std::make_shared<HostResolver>();
    // No value means the limit ran out first.
    const std::optional<QStringList> addresses =
        co_await withTimeout(resolver->lookUp(host), hostLookupLimits().limit);
    co_return addresses.value_or(QStringList());
}

} // namespace tesk
