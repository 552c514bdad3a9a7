#pragma once

#include "core/logging.h"
#include "core/service_registry.h"

#include <QCoroTask>
#include <QString>

namespace tesk {

// Creates the loggers, loads the preferences, registers the process's services in their fixed
// order and waits until all are ready, writing a mark for each step.
QCoro::Task<> setUpServices();

// Waits until the registry entry of T is ready, then writes "ir " + name to the log file.
template <typename T> QCoro::Task<> awaitServiceReady(QString name) {
    co_await registry().waitReady<T>();
    logToFile(QStringLiteral("ir ") + name);
}

} // namespace tesk
