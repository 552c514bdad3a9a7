/*
 * Supplies the e-mail inputs for the contact change: the new address and its repetition, each with
 * an error line below it. The base class reads both through contact() and repeatedContact() when
 * it sends a code, and empties them through clearContact(). Edits set a touched flag per field and
 * refresh the error lines, so a field the user has not edited yet shows no error.
 */
#include "account/screens/email_change_card.h"

#include "account/input_validators.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/password_field.h"
#include "core/localisation.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QColor kErrorRed = QColor::fromRgba(0xFFF44336);

QLabel* fieldError(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(kErrorRed.name(QColor::HexArgb)));
    // Hidden until there is an error, so that it takes no room in the form.
    label->hide();
    return label;
}

} // namespace

EmailChangeCard::EmailChangeCard(QWidget* parent)
    : ContactChangeCard("emailChangeCard", QStringLiteral("email"),
                        {QStringLiteral("email_address"), QStringLiteral("email")},
                        QStringLiteral("email_edit_desc"), parent) {
    QVBoxLayout* layout = formLayout();
    EmailFieldFields first;
    first.onChange = [this](const QString&) {
        newEmailTouched_ = true;
        showFieldErrors();
    };
    // Enter leads from the new address to its repetition, then to the password, where the base
    // class takes over. confirmEmail_ is still null at this point; the handler reads it only when
    // it runs, after the constructor has set it.
    first.onSubmit = [this](const QString&) { confirmEmail_->lineEdit()->setFocus(); };
    newEmail_ = buildEmailCompletionField(std::move(first), form());
    newEmail_->setObjectName(QStringLiteral("newEmail"));
    layout->addWidget(newEmail_);
    newEmailError_ = fieldError(form());
    newEmailError_->setObjectName(QStringLiteral("newEmailError"));
    layout->addWidget(newEmailError_);

    EmailFieldFields second;
    second.onChange = [this](const QString&) {
        confirmEmailTouched_ = true;
        showFieldErrors();
    };
    second.onSubmit = [this](const QString&) { passwordField()->lineEdit()->setFocus(); };
    confirmEmail_ = buildEmailCompletionField(std::move(second), form());
    confirmEmail_->setObjectName(QStringLiteral("confirmEmail"));
    layout->addWidget(confirmEmail_);
    confirmEmailError_ = fieldError(form());
    confirmEmailError_->setObjectName(QStringLiteral("confirmEmailError"));
    layout->addWidget(confirmEmailError_);

    // Comes last so that the password, the code part and the send tile stand below the address
    // fields.
    buildCodeSection();
}

std::optional<QString> EmailChangeCard::contact() const {
    // Yields a value even for an empty field, namely an empty string and not nullopt.
    return newEmail_->text().trimmed();
}

std::optional<QString> EmailChangeCard::repeatedContact() const {
    return confirmEmail_->text().trimmed();
}

QWidget* EmailChangeCard::firstInput() const {
    return newEmail_->lineEdit();
}

void EmailChangeCard::clearContact() {
    newEmail_->setText(QString());
    confirmEmail_->setText(QString());
    // Reset after the texts, because a change reported by setText() would set the flags again
    // through onChange and leave an error on an empty form.
    newEmailTouched_ = false;
    confirmEmailTouched_ = false;
    showFieldErrors();
}

void EmailChangeCard::retranslateForm() {
    // The base class has to run too, for the code field, the hint and the resend button. The error
    // lines are refreshed at the end because their texts are translated as well.
    ContactChangeCard::retranslateForm();
    newEmail_->setPlaceholder(translateFirst(
        {QStringLiteral("placeholder_email_new"), QStringLiteral("placeholder_email")}));
    confirmEmail_->setPlaceholder(translateFirst({QStringLiteral("placeholder_email_new_confirm"),
                                                  QStringLiteral("placeholder_email_confirm")}));
    showFieldErrors();
}

// The errors only tell; the checks that hold a request back are the service calls' own.
void EmailChangeCard::showFieldErrors() {
    // Checked as typed, without trimming, and only once the field has been edited.
    const bool invalid = newEmailTouched_ && !isEmailAddress(newEmail_->text());
    newEmailError_->setText(invalid ? translate(QStringLiteral("email_invalid")) : QString());
    newEmailError_->setVisible(invalid);
    // Compared as typed: blanks and letter case count here, although both are trimmed to send.
    const bool mismatch = confirmEmailTouched_ && confirmEmail_->text() != newEmail_->text();
    // Both fields' handlers lead here, so editing the first address also updates this line: with
    // "ab" in both, adding a "c" to the first shows the mismatch, provided the repetition was
    // edited before.
    confirmEmailError_->setText(mismatch ? translate(QStringLiteral("email_mismatch")) : QString());
    confirmEmailError_->setVisible(mismatch);
}

} // namespace tesk
