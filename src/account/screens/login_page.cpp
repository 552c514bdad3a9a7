/*
 * Signs a user in with an e-mail address or phone number and a password, prefilled from the route
 * or the stored credentials. A press of the button first runs the device-limit check: an empty
 * result leads straight to submitSignIn, a list of sessions opens the "unbind" screen, which calls
 * back with the device to replace. Success settles the session and closes the sign-in screens; a
 * failure ends in a dialog. Coroutines are started detached and may outlive the page, so they hold
 * it through a QPointer and test it after an await. A prefilled password is a state of its own,
 * kept by storedPasswordShown_.
 */
#include "account/screens/login_page.h"

#include "account/input_validators.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/failure_to_show.h"
#include "account/screens/password_field.h"
#include "account/user_model.h"
#include "api/remote_content.h"
#include "connection/nodes_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/tile_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace tesk {
namespace {

constexpr int kLogoHeight = 145;

// The device list outlives no sign-in screen: a pick after the screen closed does nothing.
QCoro::Task<> replaceDeviceThrough(QPointer<LoginPage> page, std::optional<QString> tokenId) {
    if (!page)
        co_return;
    co_await page->signInReplacingDevice(std::move(tokenId));
}

// Used for the recorded sign-in event only; a name that passes neither check is "unknown".
QString signInMethod(const std::optional<QString>& name) {
    if (isEmailAddress(name))
        return QStringLiteral("email");
    if (isPhoneNumber(name))
        return QStringLiteral("phone");
    return QStringLiteral("unknown");
}

// A key that types a character into the field (Enter, Tab and editing keys type none).
bool typesCharacter(const QKeyEvent* key) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab)
        return false;
    // Backspace reports a control character and the arrow keys report no text, so neither counts
    // as typing.
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

LoginPage::LoginPage(LoginRouteArgs args, QWidget* parent)
    : PageScaffold(formScaffoldFields(), parent), args_(std::move(args)) {
    setObjectName(QStringLiteral("loginPage"));
    // Must exist before buildBody, which hands it to the submit tile.
    submitBusy_ = new TileController(this, kFormBusyAnimation);
    setFormColumn(this, buildBody());
    // retranslate uses account_ and submit_, so the body has to be built by now.
    showTranslated(this, [this] { retranslate(); });
    // Fills the fields made above, so it too has to come after buildBody. It is not awaited: the
    // page can show while the credentials are loading.
    detach(applyStoredCredentials());
    detach(refreshFormConfig());
}

LoginPage::~LoginPage() = default;

QWidget* LoginPage::buildBody() {
    QWidget* column = buildFormColumn("loginColumn", 10);
    auto* layout = static_cast<QVBoxLayout*>(column->layout());

    layout->addWidget(buildFormLogo(kLogoHeight, column), 0, Qt::AlignHCenter);
    title_ = buildFormTitle([] { return translate(QStringLiteral("login_title")); }, column);
    title_->setObjectName(QStringLiteral("formTitle"));
    layout->addWidget(title_);
    layout->addSpacing(4);

    accountLabel_ = buildFormLabel(
        [] {
            return translateFirst({QStringLiteral("email_or_phone"), QStringLiteral("email")});
        },
        column);
    usernameRecovery_ = buildFormLink(
        [] {
            return translateFirst(
                {QStringLiteral("username_recovery"), QStringLiteral("user_recovery")});
        },
        [this] { showUsernameRecovery(); }, column);
    usernameRecovery_->setObjectName(QStringLiteral("usernameRecovery"));
    layout->addWidget(buildLabelRow(accountLabel_, usernameRecovery_, column));

    EmailFieldFields accountFields;
    // password_ is created further down; this is sound because the handler runs only on Enter,
    // when the form is complete. An Enter that completes a mail domain does not submit, so the
    // focus then stays in the account field.
    accountFields.onSubmit = [this](const QString&) { password_->lineEdit()->setFocus(); };
    account_ = buildEmailCompletionField(std::move(accountFields), column);
    account_->setObjectName(QStringLiteral("accountField"));
    layout->addWidget(account_);

    passwordLabel_ = buildFormLabel([] { return translate(QStringLiteral("password")); }, column);
    passwordRecovery_ = buildFormLink([] { return translate(QStringLiteral("pass_recovery")); },
                                      [this] { openPasswordRecovery(); }, column);
    passwordRecovery_->setObjectName(QStringLiteral("passwordRecovery"));
    layout->addWidget(buildLabelRow(passwordLabel_, passwordRecovery_, column));

    password_ = new PasswordField(QStringLiteral("placeholder_pass"), column);
    // The filter watches for focus and the first typed key while a prefilled password is shown.
    password_->lineEdit()->installEventFilter(this);
    connect(password_, &PasswordField::submitted, this, [this] { onSignInPressed(); });
    // textChanged, unlike textEdited, also fires for setText and clear, so code that changes the
    // password itself blocks signals or resets storedPasswordShown_ first.
    connect(password_->lineEdit(), &QLineEdit::textChanged, this, &LoginPage::onPasswordEdited);
    layout->addWidget(password_);
    layout->addSpacing(8);

    submit_ = buildSubmitTile([this] { onSignInPressed(); }, submitBusy_, column);
    submit_->setObjectName(QStringLiteral("loginSubmit"));
    submit_->setSelectKeyTaps(true);
    layout->addWidget(submit_, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    QWidget* registerRow = buildLinkRow(
        QStringLiteral("have_no_account"), QStringLiteral("login_register"),
        [this] { openRegistration(); }, column);
    registerRow->setObjectName(QStringLiteral("registerRow"));
    layout->addWidget(registerRow);
    layout->addStretch(1);
    return column;
}

QWidget* LoginPage::buildLabelRow(QLabel* label, QWidget* link, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label takes the spare width, which pushes the link to the far end of the row.
    layout->addWidget(label, 1);
    layout->addWidget(link);
    return row;
}

// Sets only the texts that have no callback of their own; title, labels and links were given
// theirs in buildBody.
void LoginPage::retranslate() {
    account_->setPlaceholder(translateFirst(
        {QStringLiteral("placeholder_email_or_phone"), QStringLiteral("placeholder_email")},
        QString()));
    submit_->setLabel(translate(QStringLiteral("login_button")));
}

QCoro::Task<> LoginPage::applyStoredCredentials() {
    QPointer<LoginPage> self(this);
    const std::optional<StoredCredentials> stored = co_await loadStoredCredentials();
    if (!self)
        co_return;
    // Route arguments win over the store, separately for name and password; with neither, the
    // field stays empty. The password is kept in storedPassword_ so that later edits can be
    // compared with it.
    storedPassword_ = args_.password.value_or(stored ? stored->password : QString());
    account_->setText(args_.name.value_or(stored ? stored->account : QString()));
    {
        // Prefilling is no edit of the password.
        const QSignalBlocker blocker(password_->lineEdit());
        password_->lineEdit()->setText(storedPassword_);
    }
    // An empty password is not treated as prefilled, so the field then behaves as usual.
    if (!storedPassword_.isEmpty()) {
        password_->setPasswordVisible(false);
        setStoredPasswordShown(true);
    }
    // Focus goes to the first thing left to do: the account if it is empty, the submit tile if
    // both fields are filled, else the password.
    if (account_->text().isEmpty())
        initialFocus_ = account_->lineEdit();
    else if (!password_->text().isEmpty())
        initialFocus_ = submit_;
    else
        initialFocus_ = password_->lineEdit();
    // A page still on its way onto the screen takes the focus once it shows.
    if (isVisible())
        std::exchange(initialFocus_, nullptr)->setFocus();
    // Reached only after the fields and the initial focus are settled.
    credentialsApplied_ = true;
}

void LoginPage::showEvent(QShowEvent* event) {
    PageScaffold::showEvent(event);
    // Null when the credentials are still loading, in which case applyStoredCredentials sets the
    // focus itself. The exchange empties the pointer, so showing the page again does not move the
    // focus.
    if (initialFocus_)
        std::exchange(initialFocus_, nullptr)->setFocus();
}

// Keeps the flag and the field's toggle together: while a prefilled password is shown, the toggle
// is disabled.
void LoginPage::setStoredPasswordShown(bool shown) {
    storedPasswordShown_ = shown;
    password_->setToggleEnabled(!shown);
}

// Catches edits that the key filter lets through, such as deleting. If the prefilled "secret"
// becomes "secre", the whole field is emptied.
void LoginPage::onPasswordEdited(const QString& text) {
    if (!storedPasswordShown_ || text == storedPassword_)
        return;
    // A prefilled password is replaced as a whole, never edited into something half-known.
    setStoredPasswordShown(false);
    // clear() emits textChanged and enters this method again; the flag is already down, so that
    // inner call returns at once.
    password_->lineEdit()->clear();
}

bool LoginPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == password_->lineEdit()) {
        if (event->type() == QEvent::FocusIn && storedPasswordShown_) {
            // After the field's own focus handling, which places the cursor.
            QTimer::singleShot(0, password_->lineEdit(), [edit = password_->lineEdit(), this] {
                // Checked again because a key may have arrived before the timer ran. Selecting
                // then would let the second character overwrite the first.
                if (storedPasswordShown_)
                    edit->selectAll();
            });
        } else if (event->type() == QEvent::KeyPress && storedPasswordShown_ &&
                   typesCharacter(static_cast<QKeyEvent*>(event))) {
            // The first typed character replaces the prefilled password: the field then types
            // it into the emptied text.
            setStoredPasswordShown(false);
            // Clearing before the key is handled makes "x" typed over a prefilled "secret" give
            // "x". Otherwise onPasswordEdited would see a changed text and wipe the new character
            // as well. The blocker hides the passing empty text from listeners.
            const QSignalBlocker blocker(password_->lineEdit());
            password_->lineEdit()->clear();
        }
    }
    // The key event is passed on, not consumed, so that the line edit still inserts the character.
    return PageScaffold::eventFilter(watched, event);
}

void LoginPage::showUsernameRecovery() {
    MessageDialogFields fields;
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title =
            translateFirst({QStringLiteral("username_recovery"), QStringLiteral("user_recovery")});
        texts.message = translateFirst(
            {QStringLiteral("username_recovery_msg"), QStringLiteral("user_recovery_msg")});
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("usernameRecoveryDialog"));
    // Purely informative, so nobody waits for the answer.
    detach(showDialog(dialog));
}

void LoginPage::openPasswordRecovery() {
    NavigateOptions options;
    // The account typed so far goes along, trimmed in the same way as for a sign-in.
    options.routeParams = QVariantMap{{QStringLiteral("type"), QStringLiteral("pass_set")},
                                      {QStringLiteral("name"), account_->text().trimmed()},
                                      {QStringLiteral("prev"), QStringLiteral("login")}};
    navigateTo(QStringLiteral("code"), this, options);
}

void LoginPage::openRegistration() {
    // Opened from the code-request screen: going back there, not opening a second one.
    if (args_.previousRoute == QLatin1String("code")) {
        closeScreen(this);
        return;
    }
    NavigateOptions options;
    options.routeParams = QVariantMap{{QStringLiteral("type"), QStringLiteral("register")},
                                      {QStringLiteral("prev"), QStringLiteral("login")}};
    navigateTo(QStringLiteral("code"), this, options);
}

void LoginPage::onSignInPressed() {
    // The button and Enter in the password field both lead here; while an attempt runs, a second
    // press is dropped.
    if (busy_)
        return;
    // Set before runSignIn starts, because a QCoro task runs at once up to its first suspension.
    busy_ = true;
    submitBusy_->setBusy(true);
    detach(runSignIn());
}

// Several paths of one attempt may call this; it only writes false, so a repeat within the attempt
// changes nothing.
void LoginPage::stopSignInBusy() {
    busy_ = false;
    submitBusy_->setBusy(false);
}

QCoro::Task<> LoginPage::runSignIn() {
    QPointer<LoginPage> self(this);
    // The busy state ends on every way out, a forced sign-out included.
    BusyGuard guard([self] {
        if (self)
            self->stopSignInBusy();
    });
    std::optional<DeviceSessions> sessions;
    std::exception_ptr failure;
    try {
        // The account is trimmed but the password is passed as typed, since spaces may belong to
        // it.
        QCoro::Task<DeviceSessions> check =
            runDeviceLimitCheck(userModelOf(), password_->text(), account_->text().trimmed());
        sessions = co_await std::move(check);
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    // The page may have been closed during the check. Locals live in the coroutine and stay valid,
    // but members must not be touched.
    if (!self)
        co_return;
    // With neither sessions nor a failure, the attempt ended in a forced sign-out and there is
    // nothing more to show.
    if (sessions)
        co_await onDeviceLimitChecked(std::move(*sessions));
    else if (failure)
        co_await showSignInFailure(failure);
}

QCoro::Task<> LoginPage::onDeviceLimitChecked(DeviceSessions sessions) {
    // No sessions to choose from means no device has to go, so the sign-in follows without a token
    // id and within the same busy state.
    if (sessions.isEmpty()) {
        co_await submitSignIn(std::nullopt);
        co_return;
    }
    // The attempt pauses here until the user picks a device, so this page must be usable again if
    // they come back without picking.
    stopSignInBusy();
    // Route parameters are a QVariantMap, so each JSON session is converted first.
    QVariantList tokens;
    for (const Json& session : sessions)
        tokens.append(toVariant(session));
    QPointer<LoginPage> self(this);
    // The callback travels to another screen and may be called after this page is gone, hence the
    // QPointer instead of `this`.
    const SignInCallback replace = [self](std::optional<QString> tokenId) {
        return replaceDeviceThrough(self, std::move(tokenId));
    };
    NavigateOptions options;
    options.routeParams = QVariantMap{{QStringLiteral("tokens"), tokens},
                                      {QStringLiteral("login"), QVariant::fromValue(replace)}};
    navigateTo(QStringLiteral("unbind"), this, options);
}

QCoro::Task<> LoginPage::signInReplacingDevice(std::optional<QString> tokenId) {
    // Turns a missing id into a present but empty one, because submitSignIn takes an absent id to
    // mean a sign-in that replaces no device.
    co_await submitSignIn(tokenId.value_or(QString()));
}

// Shared by the direct sign-in and the one from the device list. Only the latter passes a token id
// and gets a progress dialog; in the former the submit tile already shows the busy state. An
// outcome with neither user nor failure just ends.
QCoro::Task<> LoginPage::submitSignIn(std::optional<QString> tokenId) {
    QPointer<LoginPage> self(this);
    DialogHandle progress;
    if (tokenId)
        progress = showProgressDialog();
    // Closed on every way out, also when the user model was busy and answered nothing.
    BusyGuard closeProgress([progress]() mutable { progress.close(); });
    AccountOutcome outcome;
    try {
        // Account and password are read from the fields at this point, also when the call comes
        // from the device list.
        QCoro::Task<std::optional<User>> request =
            signIn(userModelOf(), password_->text(), tokenId, account_->text().trimmed());
        outcome.user = co_await std::move(request);
    } catch (...) {
        outcome.failure = failureToShow(std::current_exception());
    }
    if (!self)
        co_return;
    if (outcome.user) {
        co_await onSignedIn(std::move(*outcome.user));
        // onSignedIn awaits as well, so the page has to be checked a second time before args_ is
        // read.
        if (!self)
            co_return;
        closeProgress.release();
        closeFlowThrough(args_.previousRoute);
    } else if (outcome.failure) {
        closeProgress.release();
        // Not awaited: the attempt has ended once its failure is shown, and the device list
        // gives its row back then.
        detach(showSignInFailure(outcome.failure));
    }
}

QCoro::Task<> LoginPage::onSignedIn(User user) {
    QPointer<LoginPage> self(this);
    // Uses the name in the returned user, not the text that was typed.
    recordAccountMethod(QStringLiteral("login"), signInMethod(user.name));
    // Awaited before the ad and the node list, so both come after the new session is settled.
    co_await settleNewSession(user.token);
    if (!self)
        co_return;
    stopSignInBusy();
    if (auto content = registry().get<RemoteContent>())
        content->showAdForSlot(QStringLiteral("login"));
    // Detached, so closing the sign-in screens does not wait for the node list.
    if (auto nodes = registry().get<NodesModel>())
        detach(nodes->loadNodes());
}

QCoro::Task<> LoginPage::showSignInFailure(std::exception_ptr error) {
    // Ends the busy state before the dialog, not after it, so the form does not look busy while
    // the message is open.
    stopSignInBusy();
    // An error that carries no message is shown with an empty text under the same title key.
    co_await showFormFailure(QStringLiteral("login_failed"),
                             errorMessageOf(error).value_or(QString()));
}

} // namespace tesk
