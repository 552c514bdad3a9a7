#pragma once

#include "connection/network_repair.h"

#include <QCoroTask>

#include <memory>

class QWidget;

namespace tesk {

// The network repair started from a screen: the shared busy dialog while it runs, the success
// dialog when the chosen host answered. Once the screen has closed, nothing more is shown.
QCoro::Task<> repairNetworkOn(QWidget* screen, std::shared_ptr<NetworkRepair> repair);

// The dialogs of a repair on `screen` (the part of repairNetworkOn that tests drive alone).
std::shared_ptr<RepairScreen> repairScreenFor(QWidget* screen);

} // namespace tesk
