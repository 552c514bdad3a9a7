#pragma once

#include "core/completer.h"

#include <QObject>
#include <QString>

namespace tesk {

// What the layers below the connection read of its state: whether the tunnel runs, the routing
// and DNS modes, and the end of the native binding. The connection's context implements it and
// the composition root registers it under this interface.
class ConnectionState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isTunneled() const = 0;
    // Global routing (true) or split routing (false).
    virtual bool isGlobalMode() = 0;
    // "hide" or "" (off).
    virtual QString dnsMode() = 0;
    // Completed when the native binding has ended.
    virtual Completer<>& nativeBinding() = 0;

signals:
    // The tunnel flag changed (no other state is announced by it).
    void tunneledChanged(bool tunneled);
};

} // namespace tesk
