#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// A signed-in user replaces the account's e-mail address or phone number in two steps: a code
// goes to the new contact, then the code and the account password confirm the change. `type` is
// "email" or "phone"; the texts of the checks and refusals begin with it.

// The account's contact of `type` in the current record: its e-mail or its phone; none when the
// record has none.
std::optional<QString> currentContactOf(const QString& type);

// The code request for the current record's session. A failure is thrown as by
// throwAccountFailure, without a notification.
QCoro::Task<> sendContactCode(UserModel* model, std::optional<QString> contact, QString type,
                              QString password,
                              std::optional<QString> repeatedEmail = std::nullopt);

// The confirmation by the user model: none while it is busy; else the status refresh that
// follows brings the new contact into the record, and that record is given. A failure is
// thrown as by throwAccountFailure, the listeners notified.
QCoro::Task<std::optional<User>> confirmContactChange(UserModel* model, QString code,
                                                      std::optional<QString> contact, QString type,
                                                      QString password);

} // namespace tesk
