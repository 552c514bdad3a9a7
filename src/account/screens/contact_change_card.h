#pragma once

#include "account/screens/change_card.h"
#include "account/user.h"

#include <QString>

#include <optional>

class QLineEdit;
class QTimer;

namespace tesk {

// A card that replaces a contact of the account (the e-mail or the phone card): the password,
// then a code sent to the new contact and, once it was sent, the code field with its resend
// countdown and the confirmation.
class ContactChangeCard : public ChangeCard {
    Q_OBJECT
public:
    // Seconds before another code may be asked for.
    static constexpr int kResendSeconds = 60;

    bool codeSent() const { return codeSent_; }
    int countdown() const { return countdown_; }

    PasswordField* passwordField() const { return password_; }
    QLineEdit* codeField() const { return code_; }
    QPushButton* resendButton() const { return resend_; }
    TileButton* sendButton() const { return send_; }
    TileButton* confirmButton() const { return confirm_; }

    void sendChangeCode();
    void confirmChange();

protected:
    // `type` is "email" or "phone"; it names the texts and the service's contact type.
    ContactChangeCard(const char* name, QString type, QStringList titleKeys, QString descriptionKey,
                      QWidget* parent = nullptr);

    // The contact the service gets: none when there is none to send.
    virtual std::optional<QString> contact() const = 0;
    // The e-mail card's repeated address; none for the phone.
    virtual std::optional<QString> repeatedContact() const { return std::nullopt; }
    // Empties the contact inputs.
    virtual void clearContact() = 0;

    // Adds the password input, then the code part and the send tile, to the form.
    void buildCodeSection();
    QString currentValue() const override;
    void clearForm() override;
    void retranslateForm() override;

private:
    QCoro::Task<> runSend();
    QCoro::Task<> runConfirm();
    void startCountdown();
    void stopCountdown();
    void tick();
    void showCodeState();

    QString type_;
    bool codeSent_ = false;
    int countdown_ = 0;
    QTimer* countdownTimer_;
    TileController* sendAnimation_;
    TileController* confirmAnimation_;

    PasswordField* password_ = nullptr;
    QWidget* codePart_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLabel* notReceived_ = nullptr;
    QPushButton* resend_ = nullptr;
    TileButton* send_ = nullptr;
    TileButton* confirm_ = nullptr;
};

} // namespace tesk
