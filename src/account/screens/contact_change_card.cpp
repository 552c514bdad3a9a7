/*
 * Runs the two-step exchange behind a contact change: request a code for the new contact, then
 * confirm the change with that code. A subclass supplies the contact inputs and calls
 * buildCodeSection() once they are in the form; codeSent_ then decides which step is visible. Both
 * requests run as detached coroutines that share the card's busy state, and each compares the
 * form's generation after its wait, so that an answer for a form since cancelled does not alter
 * the one on screen. The resend countdown runs beside this on a one-second timer.
 */
#include "account/screens/contact_change_card.h"

#include "account/contact_changes.h"
#include "account/input_validators.h"
#include "account/screens/failure_to_show.h"
#include "account/screens/password_field.h"
#include "account/user_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "ui/form_parts.h"
#include "ui/retranslation.h"
#include "ui/tile_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {

ContactChangeCard::ContactChangeCard(const char* name, QString type, QStringList titleKeys,
                                     QString descriptionKey, QWidget* parent)
    : ChangeCard(name, std::move(titleKeys), std::move(descriptionKey), parent),
      type_(std::move(type)) {
    sendAnimation_ = addAnimation();
    confirmAnimation_ = addAnimation();
    countdownTimer_ = new QTimer(this);
    countdownTimer_->setInterval(1000);
    connect(countdownTimer_, &QTimer::timeout, this, &ContactChangeCard::tick);
}

// Appends to the form's layout, so a subclass has to add its contact inputs first to have them
// above the password. The call belongs in the subclass's constructor, since clearForm() and
// retranslateForm() dereference the widgets made here.
void ContactChangeCard::buildCodeSection() {
    QVBoxLayout* layout = formLayout();
    password_ = buildPasswordField(QStringLiteral("placeholder_pass"));
    // Enter moves on to the next step: it asks for a code while none was sent, and afterwards only
    // moves to the code field, so that it does not request a second code.
    connect(password_, &PasswordField::submitted, this, [this] {
        if (codeSent_)
            code_->setFocus();
        else
            sendChangeCode();
    });
    layout->addWidget(password_);

    codePart_ = new QWidget(form());
    auto* code = buildColumnLayout(codePart_, 8);
    code_ = new QLineEdit(codePart_);
    code_->setObjectName(QStringLiteral("codeField"));
    styleFormField(code_);
    // The validator keeps out anything but digits, pasted text included, yet accepts an empty
    // field and any length. The input hint below only picks the on-screen keyboard and filters
    // nothing.
    code_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), code_));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(code_, &QLineEdit::returnPressed, this, [this] { confirmChange(); });
    code->addWidget(code_);
    notReceived_ = new QLabel(codePart_);
    notReceived_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(formTextColour().name(QColor::HexArgb)));
    code->addWidget(notReceived_);
    resend_ = new QPushButton(codePart_);
    resend_->setObjectName(QStringLiteral("resendButton"));
    resend_->setFlat(true);
    resend_->setCursor(Qt::PointingHandCursor);
    connect(resend_, &QPushButton::clicked, this, [this] { sendChangeCode(); });
    code->addWidget(resend_, 0, Qt::AlignLeft);
    confirm_ = buildActionTile(QStringLiteral("confirm_change"), confirmAnimation_,
                               [this] { confirmChange(); });
    code->addWidget(confirm_, 0, Qt::AlignHCenter);
    layout->addWidget(codePart_);

    send_ =
        buildActionTile(QStringLiteral("code_send"), sendAnimation_, [this] { sendChangeCode(); });
    layout->addWidget(send_, 0, Qt::AlignHCenter);
    // Needs the code part, the resend button and the send tile, so it comes after all of them are
    // created.
    showCodeState();
    finishForm();
}

QString ContactChangeCard::currentValue() const {
    // A missing contact and an empty one look the same to the user: both show the "not_applicable"
    // text.
    const QString value = currentContactOf(type_).value_or(QString());
    return value.isEmpty() ? translate(QStringLiteral("not_applicable")) : value;
}

void ContactChangeCard::retranslateForm() {
    code_->setPlaceholderText(translateFirst(
        {QStringLiteral("placeholder_verification_code"), QStringLiteral("verification_code")}));
    notReceived_->setText(translate(QStringLiteral("code_not_receive")));
    showResendState(resend_, countdown_);
}

// Exactly one of the code part and the send tile is meant to be visible; call this after every
// change of codeSent_.
void ContactChangeCard::showCodeState() {
    codePart_->setVisible(codeSent_);
    send_->setVisible(!codeSent_);
    showResendState(resend_, countdown_);
}

void ContactChangeCard::clearForm() {
    stopCountdown();
    clearContact();
    password_->lineEdit()->clear();
    password_->setPasswordVisible(false);
    code_->clear();
    codeSent_ = false;
    showCodeState();
}

void ContactChangeCard::startCountdown() {
    // Starting a timer that already runs restarts its interval, so a resend gets the full count:
    // 60 at once, 59 after one second, 0 after sixty.
    countdown_ = kResendSeconds;
    countdownTimer_->start();
    showResendState(resend_, countdown_);
}

void ContactChangeCard::stopCountdown() {
    countdownTimer_->stop();
    countdown_ = 0;
    showResendState(resend_, countdown_);
}

// The tick that goes from 1 to 0 also stops the timer, so the resend button is refreshed with 0 in
// that same tick and no further one follows.
void ContactChangeCard::tick() {
    if (countdown_ > 0)
        --countdown_;
    if (countdown_ <= 0)
        countdownTimer_->stop();
    showResendState(resend_, countdown_);
}

// The busy test comes before startCountdown(), otherwise a press during a running request would
// set the countdown back to 60. The countdown starts with the request, not with its answer.
void ContactChangeCard::sendChangeCode() {
    if (busy())
        return;
    startCountdown();
    beginBusy(sendAnimation_);
    detach(runSend());
}

QCoro::Task<> ContactChangeCard::runSend() {
    QPointer<ChangeCard> self(this);
    // Taken before the first wait, to be compared with the card's generation when the answer
    // arrives.
    const int generation = this->generation();
    // A forced sign-out gives neither outcome; the busy state still ends.
    BusyGuard guard = busyUntilDone(sendAnimation_);
    bool sent = false;
    std::exception_ptr failure;
    try {
        // The inputs are read here, before the wait, so typing while the request runs does not
        // change what was sent.
        QCoro::Task<> request = sendContactCode(userModelOf(this), contact(), type_,
                                                password_->text().trimmed(), repeatedContact());
        co_await std::move(request);
        sent = true;
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    if (!stillCurrent(self, generation))
        co_return;
    // Released before the failure message is awaited below, so that the card does not stay busy
    // for as long as the message is open.
    guard.release();
    if (sent) {
        codeSent_ = true;
        showCodeState();
        // Focus waits for the next turn of the event loop, after the code part has been shown. By
        // then the form may have been cleared or destroyed, hence the guarded pointer and the
        // visibility test.
        QTimer::singleShot(0, code_, [field = QPointer<QLineEdit>(code_)] {
            if (field && field->isVisible())
                field->setFocus();
        });
        co_return;
    }
    // Neither sent nor a failure to show: the card stays as it is and the countdown runs on.
    if (!failure)
        co_return;
    // A failure frees the resend button at once, for example from 57 straight to 0. Only the exact
    // message "over limit" lets the countdown run on, so that the user waits before asking again.
    if (errorMessageOf(failure).value_or(QString()) != QLatin1String("over limit"))
        stopCountdown();
    const QStringList titles{QStringLiteral("code_send_failed")};
    co_await showCardFailure(failure, titles, sendAnimation_);
}

void ContactChangeCard::confirmChange() {
    // A false result means that a request is already running; a second press or Enter is then
    // dropped.
    if (!beginBusy(confirmAnimation_))
        return;
    detach(runConfirm());
}

QCoro::Task<> ContactChangeCard::runConfirm() {
    QPointer<ChangeCard> self(this);
    const int generation = this->generation();
    BusyGuard guard = busyUntilDone(confirmAnimation_);
    std::optional<User> changed;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<User>> request =
            confirmContactChange(userModelOf(this), code_->text().trimmed(), contact(), type_,
                                 password_->text().trimmed());
        changed = co_await std::move(request);
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    // The page has closed: nothing to show, nothing to store.
    if (!self)
        co_return;
    // Decides only what the user sees. Unlike runSend(), this coroutine goes on for a cancelled
    // form, because a confirmed change still has to reach the stored name.
    const bool shown = stillCurrent(self, generation);
    if (changed) {
        if (shown) {
            guard.release();
            reset();
            // Keys run from specific to general: for type_ "email" the title is
            // "email_update_success_title", then "update_success_title".
            showCardSuccess({type_ + QStringLiteral("_update_success_title"),
                             QStringLiteral("update_success_title")},
                            {type_ + QStringLiteral("_update_success_msg"),
                             QStringLiteral("update_success_msg")});
        }
        // The sign-in offers the account's name again in the form it accepts, also when the
        // form was cancelled while the service confirmed: the account has changed either way.
        if (changed->name) {
            // Copied out of `changed` and written without waiting. A phone number is reduced by
            // normalizePhoneDigits(); any other name is stored unchanged.
            const QString name = *changed->name;
            detach(secureWrite(isPhoneNumber(name) ? normalizePhoneDigits(name) : name,
                               keys::savedUsername));
        }
        co_return;
    }
    // No user and no failure ends silently, and so does a failure that belongs to a cancelled
    // form.
    if (!shown || !failure)
        co_return;
    guard.release();
    const QStringList titles{type_ + QStringLiteral("_update_failed_title"),
                             QStringLiteral("update_failed_title")};
    co_await showCardFailure(failure, titles, confirmAnimation_);
}

} // namespace tesk
