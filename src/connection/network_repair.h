#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

namespace tesk {

// The network repair the user confirmed: the tunnel down, the library's repair, the host
// retested and the tunnel up again when it had been on. `context` is the screen that asked;
// its progress and result dialogs belong to it.
class NetworkRepair {
public:
    virtual ~NetworkRepair();
    virtual QCoro::Task<> repairNetwork(QPointer<QWidget> context) = 0;
};

} // namespace tesk
