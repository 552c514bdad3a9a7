/*
 * Changes the account's password from a form with the current and the new one. Enter in the second
 * field and the confirm tile both lead to confirmPasswordChange(), which starts runConfirm() only
 * if the busy state could be taken. That coroutine sends the request, stores the new password and
 * reports the result, asking after its waits whether the card still shows the same form.
 */
#include "account/screens/password_change_card.h"

#include "account/password_reset.h"
#include "account/screens/failure_to_show.h"
#include "account/screens/password_field.h"
#include "account/user_model.h"
#include "core/async.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "ui/form_parts.h"
#include "ui/tile_button.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tesk {

PasswordChangeCard::PasswordChangeCard(QWidget* parent)
    : ChangeCard("passwordChangeCard", {QStringLiteral("password")},
                 QStringLiteral("pass_edit_desc"), parent) {
    confirmAnimation_ = addAnimation();
    QVBoxLayout* layout = formLayout();
    current_ = buildPasswordField(QStringLiteral("placeholder_pass"));
    current_->setObjectName(QStringLiteral("currentPassword"));
    // next_ is created only below, but the lambda reads it when the signal arrives, after
    // construction.
    connect(current_, &PasswordField::submitted, this, [this] { next_->lineEdit()->setFocus(); });
    layout->addWidget(current_);
    next_ = buildPasswordField(QStringLiteral("placeholder_pass_new"));
    next_->setObjectName(QStringLiteral("newPassword"));
    connect(next_, &PasswordField::submitted, this, [this] { confirmPasswordChange(); });
    layout->addWidget(next_);
    confirm_ = buildActionTile(QStringLiteral("confirm_change"), confirmAnimation_,
                               [this] { confirmPasswordChange(); });
    layout->addWidget(confirm_, 0, Qt::AlignHCenter);
    finishForm();
}

// The same fixed text for every password, so its length gives nothing away either.
QString PasswordChangeCard::currentValue() const {
    // The password itself is never shown.
    return QStringLiteral("***********");
}

QWidget* PasswordChangeCard::firstInput() const {
    return current_->lineEdit();
}

void PasswordChangeCard::clearForm() {
    for (PasswordField* field : {current_, next_}) {
        field->lineEdit()->clear();
        // A field left revealed would otherwise show the next password as it is typed.
        field->setPasswordVisible(false);
    }
}

void PasswordChangeCard::confirmPasswordChange() {
    if (!beginBusy(confirmAnimation_))
        return;
    detach(runConfirm());
}

QCoro::Task<> PasswordChangeCard::runConfirm() {
    QPointer<ChangeCard> self(this);
    // Taken before the first wait, so that stillCurrent() can later tell whether the result
    // belongs to this form.
    const int generation = this->generation();
    BusyGuard guard = busyUntilDone(confirmAnimation_);
    // Sent and stored exactly as typed.
    const QString current = current_->text();
    // The copies outlive the fields' contents, which may change during the request; the value
    // stored is the one sent.
    const QString next = next_->text();
    bool changed = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<> request = resetPassword(userModelOf(this), next, current);
        co_await std::move(request);
        changed = true;
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    if (changed) {
        // The remembered credential follows the account even when the card is gone, or the
        // sign-in would offer a password the service no longer takes.
        const bool shown = stillCurrent(self, generation);
        if (shown)
            showCardSuccess({QStringLiteral("password_update_success_title"),
                             QStringLiteral("update_success_title")},
                            {QStringLiteral("password_update_success_msg"),
                             QStringLiteral("update_success_msg")});
        (void)co_await secureWrite(next, keys::savedPassword);
        // Asked again, since the write was another wait in which the card may have moved on.
        if (stillCurrent(self, generation)) {
            guard.release();
            reset();
        }
        co_return;
    }
    // Without a failure to show, or with the form gone, the coroutine ends quietly.
    if (!failure || !stillCurrent(self, generation))
        co_return;
    guard.release();
    const QStringList titles{QStringLiteral("password_update_failed_title"),
                             QStringLiteral("update_failed_title")};
    co_await showCardFailure(failure, titles, confirmAnimation_, false);
}

} // namespace tesk
