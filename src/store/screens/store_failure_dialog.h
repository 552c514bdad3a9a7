#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace tesk {

// The message a store screen shows for a failed operation; none after a forced sign-out, whose
// dialog is all the user sees.
std::optional<QString> storeFailureMessage(std::exception_ptr error);

// The failure dialog of a store step that can be run again: the title, the failure's message
// and a "try_again" button. True when the user asked to try again; false when the dialog was
// closed otherwise.
QCoro::Task<bool> offerStoreRetry(QString titleKey, QString message);

} // namespace tesk
