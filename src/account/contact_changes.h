#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// A signed-in user replaces the account's e-mail address or phone number in two steps: a code
// goes to the new contact, then the code and the account password confirm the change. `type` is
// "email" or "phone"; the texts of the checks and refusals begin with it.

// The account's contact of `type` in the current record: its e-mail or its phone; none when the
// record has none.
std::optional<QString> currentContactOf(const QString& type);

// The code request for the current record's session; a failure goes through the model's error
// handler to `onError` without a notification.
QCoro::Task<> sendContactCode(UserModel* model, std::optional<QString> contact, QString type,
                              ErrorCallback onError, QString password, std::function<void()> onDone,
                              std::optional<QString> repeatedEmail = std::nullopt);

// The confirmation by the user model: nothing while it is busy; the status refresh that follows
// brings the new contact into the record, and `onDone` gets that record.
QCoro::Task<> confirmContactChange(UserModel* model, QString code, std::optional<QString> contact,
                                   QString type, ErrorCallback onError, QString password,
                                   UserCallback onDone);

} // namespace tesk
