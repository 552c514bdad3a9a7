#pragma once

#include "account/screens/account_routes.h"
#include "account/sign_in.h"
#include "account/user.h"
#include "ui/page_scaffold.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;

namespace tesk {

class EmailCompletionField;
class PasswordField;
class TileButton;
class TileController;

// The sign-in screen: an e-mail address or phone number and a password, prefilled from the
// last sign-in. It asks the service for a free device slot first and hands a full account to
// the device list, whose pick signs in again in that device's place; success closes the flow
// through the page at which it began.
class LoginPage : public PageScaffold {
    Q_OBJECT
public:
    explicit LoginPage(LoginRouteArgs args, QWidget* parent = nullptr);
    ~LoginPage() override;

    bool busy() const { return busy_; }
    bool storedPasswordShown() const { return storedPasswordShown_; }
    // The remembered credentials have been read and put into the fields.
    bool credentialsApplied() const { return credentialsApplied_; }

    EmailCompletionField* accountField() const { return account_; }
    PasswordField* passwordField() const { return password_; }
    TileButton* submitButton() const { return submit_; }
    QLabel* titleLabel() const { return title_; }

    void onSignInPressed();
    // The device list's pick: signs in again, replacing the device session `tokenId`.
    QCoro::Task<> signInReplacingDevice(std::optional<QString> tokenId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildBody();
    QWidget* buildLabelRow(QLabel* label, QWidget* link, QWidget* parent);
    QCoro::Task<> applyStoredCredentials();
    QCoro::Task<> runSignIn();
    QCoro::Task<> onDeviceLimitChecked(DeviceSessions sessions);
    QCoro::Task<> submitSignIn(std::optional<QString> tokenId);
    QCoro::Task<> onSignedIn(User user);
    QCoro::Task<> showSignInFailure(std::exception_ptr error);
    void showUsernameRecovery();
    void openPasswordRecovery();
    void openRegistration();
    void onPasswordEdited(const QString& text);
    void setStoredPasswordShown(bool shown);
    void stopSignInBusy();
    void retranslate();

    LoginRouteArgs args_;
    bool busy_ = false;
    bool storedPasswordShown_ = false;
    bool credentialsApplied_ = false;
    QString storedPassword_;
    QPointer<QWidget> initialFocus_;

    TileController* submitBusy_;
    QLabel* title_ = nullptr;
    QLabel* accountLabel_ = nullptr;
    QLabel* usernameRecovery_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLabel* passwordRecovery_ = nullptr;
    EmailCompletionField* account_ = nullptr;
    PasswordField* password_ = nullptr;
    TileButton* submit_ = nullptr;
};

} // namespace tesk
