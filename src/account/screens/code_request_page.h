/*
 * Keeps the chosen contact method, the offered methods, the username suggestions and the progress
 * of a code request together in one page widget. Callers read that state through const getters and
 * act on it through the public actions, while work that has to wait runs in private coroutines.
 * Flags such as busy_ and codeSent_ are plain members shared by all of these, so a step that
 * resumes late sees whatever the others have left there.
 */
#pragma once

#include "account/phone_number.h"
#include "account/screens/account_routes.h"
#include "ui/page_scaffold.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace tesk {

class EmailCompletionField;
class PhoneNumberInput;
class TileButton;
class TileController;

// The first step of registration and of setting a forgotten password: the user picks how the
// account is known (e-mail, phone, or a user name when registering), the screen asks the service
// for a verification code and hands over to the register screen.
class CodeRequestPage : public PageScaffold {
    Q_OBJECT
public:
    explicit CodeRequestPage(CodeRequestRouteArgs args, QWidget* parent = nullptr);

    // The getters returning a const reference give access to the member itself: a caller sees
    // later changes through it and must not keep it longer than the page lives.
    const QString& method() const { return method_; }
    const QStringList& methods() const { return methods_; }
    bool busy() const { return busy_; }
    bool codeSent() const { return codeSent_; }
    bool changedSinceSent() const { return changedSinceSent_; }
    bool isPhone() const { return isPhone_; }
    const PhoneNumber& phoneNumber() const { return phoneNumber_; }
    const QStringList& allowedCountries() const { return allowedCountries_; }
    const QStringList& usernameSuggestions() const { return usernameSuggestions_; }
    // Empty optional and empty string are different states here, so test has_value() before
    // reading the name.
    const std::optional<QString>& selectedUsername() const { return selectedUsername_; }
    // The configuration refresh at opening has been applied.
    bool configApplied() const { return configApplied_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* fieldLabel() const { return fieldLabel_; }
    EmailCompletionField* emailField() const { return email_; }
    PhoneNumberInput* phoneInput() const { return phone_; }
    QLineEdit* customUsernameField() const { return customUsername_; }
    QList<QRadioButton*> usernameChoices() const;
    TileButton* submitButton() const { return submit_; }
    // Returns a copy of the list: later changes to methodButtons_ do not reach a list fetched
    // earlier, so fetch it again instead of keeping it.
    QList<TileButton*> methodButtons() const { return methodButtons_; }
    QWidget* signInRow() const { return signInRow_; }

    void onCodeRequestPressed();
    void switchContactMethod(const QString& entry);
    void continueToRegister();

private:
    QWidget* buildBody();
    QWidget* buildUsernameSection();
    // A member coroutine holds only the raw `this` while it is suspended. Its body has to check,
    // after each co_await, that the page still exists before it touches a member.
    QCoro::Task<> applyConfigAtOpening();
    QCoro::Task<> submitCodeRequest();
    QCoro::Task<> fetchSuggestionsThenSwitch();
    void applySwitches();
    void setMethod(const QString& method);
    void rebuildUsernameChoices();
    void rebuildMethodButtons();
    void refreshView();
    void retranslate();
    QStringList titleKeys() const;
    QStringList fieldLabelKeys() const;
    void endBusy(TileController* controller);
    QString contact() const;
    void openSignIn();

    CodeRequestRouteArgs args_;
    // The method before anything else is chosen; code that reads method_ early gets "email", not
    // an empty string.
    QString method_ = QStringLiteral("email");
    QStringList methods_;
    QStringList usernameSuggestions_;
    std::optional<QString> selectedUsername_;
    bool customUsernameShown_ = false;
    QStringList allowedCountries_;
    bool busy_ = false;
    bool codeSent_ = false;
    bool changedSinceSent_ = false;
    bool phoneRegisterEnabled_ = false;
    bool usernameRegisterEnabled_ = false;
    bool isPhone_ = false;
    bool configApplied_ = false;
    PhoneNumber phoneNumber_;

    // Unlike the widget pointers below, these three have no default value, so the constructor has
    // to set them before anything reads them.
    TileController* submitBusy_;
    TileController* usernameBusy_;
    TileController* methodBusy_;

    // Null until the code that builds the body assigns them, and until then the getters above
    // return null as well.
    QLabel* title_ = nullptr;
    QLabel* fieldLabel_ = nullptr;
    EmailCompletionField* email_ = nullptr;
    PhoneNumberInput* phone_ = nullptr;
    QWidget* usernameSection_ = nullptr;
    QVBoxLayout* choicesLayout_ = nullptr;
    QButtonGroup* choices_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* customUsername_ = nullptr;
    TileButton* submit_ = nullptr;
    QWidget* separator_ = nullptr;
    QVBoxLayout* methodsLayout_ = nullptr;
    QList<TileButton*> methodButtons_;
    QWidget* signInRow_ = nullptr;
};

} // namespace tesk
