#pragma once

#include "account/phone_number.h"
#include "account/screens/account_routes.h"
#include "account/user.h"
#include "ui/page_scaffold.h"

#include <QPixmap>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tesk {

class EmailCompletionField;
class IconButton;
class PasswordField;
class PhoneNumberInput;
class TileButton;
class TileController;

// The resend countdown of the register screen, in seconds: a user-name account only waits for
// a new picture.
int resendCountdownFor(const QString& registerType);

// The placeholder of the verification picture: a grey picture symbol on light grey.
QPixmap verificationPlaceholderPicture();

// The last step of registration and of setting a forgotten password: the password, the
// verification code and, for a new account, an optional referral code and the newsletter
// consent. On success it stores the credentials, refreshes the session and closes the flow
// through the page at which it began.
class RegisterPage : public PageScaffold {
    Q_OBJECT
public:
    explicit RegisterPage(RegisterRouteArgs args, QWidget* parent = nullptr);
    ~RegisterPage() override;

    bool busy() const { return busy_; }
    int countdown() const { return countdown_; }
    bool pictureLoading() const { return pictureLoading_; }
    bool phoneMode() const { return phoneMode_; }
    bool newsletter() const { return newsletter_; }
    const PhoneNumber& phoneValue() const { return phoneValue_; }
    const std::optional<QString>& channel() const { return channel_; }
    // The account sent to the service, by the register type; none for an unknown type.
    std::optional<QString> registerAccountText() const;

    QLabel* titleLabel() const { return title_; }
    QLabel* contactLabel() const { return contactLabel_; }
    EmailCompletionField* emailField() const { return email_; }
    PhoneNumberInput* phoneInput() const { return phone_; }
    QLineEdit* usernameField() const { return username_; }
    PasswordField* passwordField() const { return password_; }
    QLineEdit* codeField() const { return code_; }
    QLineEdit* referralField() const { return referral_; }
    QCheckBox* newsletterBox() const { return newsletterBox_; }
    QPushButton* resendButton() const { return resend_; }
    IconButton* reloadButton() const { return reload_; }
    QWidget* codeHint() const { return hint_; }
    QStackedWidget* pictureView() const { return pictureBox_; }
    // The picture shown now (null while it loads).
    QPixmap shownPicture() const;
    TileButton* submitButton() const { return submit_; }

    void submitRegisterForm();
    void resendVerificationCode();

private:
    QWidget* buildBody();
    QWidget* buildContactSection(QWidget* column);
    QWidget* buildCodeSection(QWidget* column);
    QWidget* buildReferralSection(QWidget* column);
    QCoro::Task<> applyClipboardReferral();
    QCoro::Task<> applyPhoneSettings();
    void detectCountryWhenStale();
    QCoro::Task<> runResend();
    QCoro::Task<> runSubmit();
    QCoro::Task<> submitSignUp();
    QCoro::Task<> submitPasswordChange();
    QCoro::Task<> completeRegisterSuccess(User user);
    QCoro::Task<> onSignUpDone(User user);
    QCoro::Task<> onPasswordSetDone(User user);
    QCoro::Task<> showFailure(QString titleKey, std::exception_ptr error);
    void startResendCountdown();
    void stopResendCountdown();
    void tick();
    void stopRegisterBusy();
    void setPictureLoading(bool loading);
    void refreshCodeControls();
    void retranslate();
    QStringList titleKeys() const;
    QStringList contactLabelKeys() const;

    RegisterRouteArgs args_;
    std::optional<QString> channel_;
    bool phoneRegistration_ = false;
    bool isPhone_ = false;
    bool phoneMode_ = false;
    bool newsletter_ = true;
    bool busy_ = false;
    bool pictureLoading_ = true;
    int countdown_ = 0;
    PhoneNumber phoneValue_;
    QStringList allowedCountries_;

    QTimer* countdownTimer_;
    TileController* submitBusy_;

    QLabel* title_ = nullptr;
    QLabel* contactLabel_ = nullptr;
    EmailCompletionField* email_ = nullptr;
    PhoneNumberInput* phone_ = nullptr;
    QLineEdit* username_ = nullptr;
    PasswordField* password_ = nullptr;
    QLineEdit* code_ = nullptr;
    QStackedWidget* pictureBox_ = nullptr;
    QLabel* picture_ = nullptr;
    IconButton* reload_ = nullptr;
    QWidget* hint_ = nullptr;
    QPushButton* resend_ = nullptr;
    QLineEdit* referral_ = nullptr;
    QCheckBox* newsletterBox_ = nullptr;
    TileButton* submit_ = nullptr;
};

} // namespace tesk
