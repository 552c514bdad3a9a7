/*
 * Asks for a contact by email, phone or user name, requests a verification code for it and opens
 * the register screen with what was entered. The page first appears with the switches known at
 * that moment; once the configuration is refreshed, applySwitches() corrects them and adds buttons
 * for the other methods. method_ decides which input shows and what contact() returns, and
 * isPhone_ is kept in step with it. Edits set changedSinceSent_, which makes the next press
 * request a new code instead of just moving on. busy_ is shared by the code request and the
 * user-name suggestions, so they do not overlap.
 */
#include "account/screens/code_request_page.h"

#include "account/input_validators.h"
#include "account/registration.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/failure_to_show.h"
#include "account/screens/phone_number_input.h"
#include "account/screens/phone_settings.h"
#include "account/user_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "ui/brand_theme.h"
#include "ui/button_text.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/tile_button.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Stands in selectedUsername_ for "the user types a name", so it must be ruled out before that
// field is used as a name.
const QString kCustomChoice = QStringLiteral("custom");

} // namespace

// The order matters: switches, countries and the phone value come before buildBody(), which reads
// them, and the widgets must exist before retranslate() and refreshView() use them.
CodeRequestPage::CodeRequestPage(CodeRequestRouteArgs args, QWidget* parent)
    : PageScaffold(formScaffoldFields(), parent), args_(std::move(args)) {
    setObjectName(QStringLiteral("codeRequestPage"));
    submitBusy_ = new TileController(this, kFormBusyAnimation);
    usernameBusy_ = new TileController(this, kFormBusyAnimation);
    methodBusy_ = new TileController(this, kFormBusyAnimation);

    phoneRegisterEnabled_ = registrationSwitchOn(args_.type, "phone_register_status");
    usernameRegisterEnabled_ = registrationSwitchOn(args_.type, "username_register_status");
    allowedCountries_ = allowedPhoneCountries();
    if (phoneRegisterEnabled_) {
        // The route's isPhone counts only for type "register". With "pass_set" and isPhone true,
        // for example, the configured default method still decides.
        isPhone_ = args_.type == QLatin1String("register") && args_.isPhone
                       ? *args_.isPhone
                       : remoteConfigValue("default_register_method") == QStringLiteral("phone");
    }
    method_ = isPhone_ ? QStringLiteral("phone") : QStringLiteral("email");
    phoneNumber_ = initialPhoneValue(args_.phoneNumber, allowedCountries_);

    setFormColumn(this, buildBody());
    showTranslated(this, [this] { retranslate(); });
    refreshView();
    // Not awaited, so the page is usable meanwhile. methods_ is still empty at this point, hence
    // no buttons for other methods yet.
    detach(applyConfigAtOpening());
}

// Creates the inputs of all three methods at once; refreshView() then shows the one in use.
// Switching therefore keeps what was typed in the others.
QWidget* CodeRequestPage::buildBody() {
    QWidget* column = buildFormColumn("codeRequestColumn", 12);
    auto* layout = static_cast<QVBoxLayout*>(column->layout());

    layout->addWidget(buildFormLogo(153, column), 0, Qt::AlignHCenter);

    title_ = buildFormTitle([this] { return translateFirst(titleKeys()); }, column);
    title_->setObjectName(QStringLiteral("formTitle"));
    layout->addWidget(title_);
    layout->addSpacing(8);

    fieldLabel_ = buildFormLabel([this] { return translateFirst(fieldLabelKeys()); }, column);
    fieldLabel_->setObjectName(QStringLiteral("fieldLabel"));
    layout->addWidget(fieldLabel_);

    PhoneInputFields phoneFields;
    phoneFields.value = phoneNumber_;
    phoneFields.allowedCountries = allowedCountries_;
    // phoneNumber_ mirrors the input, and contact() and continueToRegister() read the mirror.
    // Without this copy they would send the starting value.
    phoneFields.onChange = [this](const PhoneNumber& value) {
        phoneNumber_ = value;
        changedSinceSent_ = true;
    };
    phoneFields.onSubmit = [this] { onCodeRequestPressed(); };
    phone_ = buildPhoneNumberInput(std::move(phoneFields), column);
    layout->addWidget(phone_);

    EmailFieldFields emailFields;
    emailFields.onChange = [this](const QString&) { changedSinceSent_ = true; };
    emailFields.onSubmit = [this](const QString&) { onCodeRequestPressed(); };
    email_ = buildEmailCompletionField(std::move(emailFields), column);
    // The route's name is offered here and in the custom user-name input alike, since either
    // method may be chosen later.
    email_->setText(args_.name);
    layout->addWidget(email_);

    layout->addWidget(buildUsernameSection());
    layout->addSpacing(8);

    submit_ = buildSubmitTile([this] { onCodeRequestPressed(); }, submitBusy_, column);
    submit_->setObjectName(QStringLiteral("codeSubmit"));
    layout->addWidget(submit_, 0, Qt::AlignHCenter);

    separator_ = buildTextSeparator(QStringLiteral("connect_or_label"), column);
    // Stays hidden until rebuildMethodButtons() has at least one other method to offer.
    separator_->hide();
    layout->addWidget(separator_);
    methodsLayout_ = new QVBoxLayout;
    methodsLayout_->setSpacing(10);
    layout->addLayout(methodsLayout_);

    signInRow_ = buildLinkRow(
        QStringLiteral("has_account"), QStringLiteral("login"), [this] { openSignIn(); }, column);
    signInRow_->setObjectName(QStringLiteral("signInRow"));
    layout->addSpacing(8);
    layout->addWidget(signInRow_);
    layout->addStretch(1);
    return column;
}

// The section is made without a parent; buildBody() adds it to the column's layout, which gives it
// one.
QWidget* CodeRequestPage::buildUsernameSection() {
    usernameSection_ = new QWidget;
    auto* layout = buildColumnLayout(usernameSection_, 6);
    choicesLayout_ = new QVBoxLayout;
    choicesLayout_->setSpacing(2);
    layout->addLayout(choicesLayout_);
    // The group only makes the radio buttons exclusive. choicesLayout_ places them, so a new
    // choice has to be added to both.
    choices_ = new QButtonGroup(usernameSection_);

    customRow_ = new QWidget(usernameSection_);
    auto* custom = buildColumnLayout(customRow_, 4);
    auto* fieldRow = new QHBoxLayout;
    customUsername_ = new QLineEdit(customRow_);
    customUsername_->setObjectName(QStringLiteral("customUsername"));
    styleFormField(customUsername_);
    customUsername_->setText(args_.name);
    fieldRow->addWidget(customUsername_, 1);
    fieldRow->addWidget(buildCopyButton(customUsername_, customRow_));
    custom->addLayout(fieldRow);
    auto* note = new QLabel(customRow_);
    note->setWordWrap(true);
    note->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(formTextColour().name(QColor::HexArgb)));
    showTranslation(note, QStringLiteral("valid_username_req_title"));
    custom->addWidget(note);
    layout->addWidget(customRow_);

    // textEdited fires for the user's edits but not for setText(), so the correction below does
    // not call this handler again.
    connect(customUsername_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower != text) {
            // setText() moves the cursor to the end. Typing "A" into "bob" after the "b" gives
            // "bAob" with the cursor at 2; it becomes "baob" and the cursor returns to 2.
            const int cursor = customUsername_->cursorPosition();
            customUsername_->setText(lower);
            customUsername_->setCursorPosition(cursor);
        }
        changedSinceSent_ = true;
    });
    connect(customUsername_, &QLineEdit::returnPressed, this, [this] { onCodeRequestPressed(); });
    return usernameSection_;
}

QList<QRadioButton*> CodeRequestPage::usernameChoices() const {
    QList<QRadioButton*> buttons;
    // The cast holds because rebuildUsernameChoices() puts only QRadioButton objects into the
    // group.
    for (QAbstractButton* button : choices_->buttons())
        buttons.append(static_cast<QRadioButton*>(button));
    return buttons;
}

// Replaces the radio buttons with one for each suggestion and a last one for a typed name.
// selectedUsername_ must be set beforehand, as it decides which button starts checked.
void CodeRequestPage::rebuildUsernameChoices() {
    // buttons() returns a list of its own, so removing from the group does not disturb the loop.
    for (QAbstractButton* button : choices_->buttons()) {
        choices_->removeButton(button);
        button->deleteLater();
    }
    // Without suggestions not even the custom choice is built; customUsernameShown_ alone then
    // decides whether the name input shows.
    if (usernameSuggestions_.isEmpty())
        return;
    const QString style = QStringLiteral("QRadioButton { color: %1; font-size: 15px; padding: 4px "
                                         "0; }")
                              .arg(formTextColour().name(QColor::HexArgb));
    auto addChoice = [&](const QString& value, const QString& text) {
        auto* button = new QRadioButton(literalButtonText(text), usernameSection_);
        button->setProperty("choice", value);
        button->setStyleSheet(style);
        // Checked before the signal is connected, so building the list does not count as a change
        // by the user.
        button->setChecked(selectedUsername_ == value);
        choices_->addButton(button);
        choicesLayout_->addWidget(button);
        connect(button, &QRadioButton::toggled, this, [this, value](bool on) {
            // Moving from one choice to another toggles two buttons, the old one off and the new
            // one on. Only the latter carries the new value.
            if (!on)
                return;
            selectedUsername_ = value;
            customUsernameShown_ = value == kCustomChoice;
            changedSinceSent_ = true;
            refreshView();
        });
        return button;
    };
    for (const QString& suggestion : usernameSuggestions_)
        addChoice(suggestion, suggestion);
    QRadioButton* custom = addChoice(kCustomChoice, QString());
    // The label is set through showTranslated() because, unlike a suggestion, it is a text in the
    // user's language.
    showTranslated(custom, [custom] {
        custom->setText(literalButtonText(translate(QStringLiteral("create_username_option"))));
    });
}

// Offers the methods other than the current one: with email, phone and username allowed and
// method_ "phone", the buttons are email and username.
void CodeRequestPage::rebuildMethodButtons() {
    // A tap on one of these buttons can lead here through switchContactMethod() and setMethod().
    // deleteLater() keeps the button alive until its own handler has returned.
    for (TileButton* button : std::as_const(methodButtons_))
        button->deleteLater();
    methodButtons_.clear();
    const BrandTheme& brand = currentBrandTheme();
    for (const QString& entry : std::as_const(methods_)) {
        if (entry == method_)
            continue;
        TileButtonFields fields;
        fields.onTap = [this, entry] { switchContactMethod(entry); };
        // The user-name button has its own controller because its tap may start a fetch. The
        // controllers belong to the page and so outlast the rebuilt buttons.
        fields.controller = entry == QLatin1String("username") ? usernameBusy_ : methodBusy_;
        fields.fontSize = 16;
        fields.fill = brand.palette().card;
        fields.textColour = brand.isSecondBrand() ? QColor(Qt::black) : QColor(Qt::white);
        auto* button = new TileButton(std::move(fields));
        fitTileToColumn(button);
        button->setObjectName(QStringLiteral("method_") + entry);
        button->setProperty("method", entry);
        methodsLayout_->addWidget(button, 0, Qt::AlignHCenter);
        methodButtons_.append(button);
    }
    separator_->setVisible(!methodButtons_.isEmpty());
    // The new buttons have no label until retranslate() gives them one from their "method"
    // property.
    retranslate();
}

// Candidate keys in order of preference. Email with type "register" gives
// "code_email_register_title", "code_register_title", "email_register_title" and "register_title".
QStringList CodeRequestPage::titleKeys() const {
    const QString& type = args_.type;
    return {QStringLiteral("code_") + method_ + u'_' + type + QStringLiteral("_title"),
            QStringLiteral("code_") + type + QStringLiteral("_title"),
            method_ + u'_' + type + QStringLiteral("_title"), type + QStringLiteral("_title")};
}

// The second key is the fallback. Phone gives "phone_number" then "phone"; email gives
// "email_or_phone" then "email" for type "pass_set", and plain "email" for other types.
QStringList CodeRequestPage::fieldLabelKeys() const {
    QString main;
    if (method_ == QLatin1String("username"))
        main = QStringLiteral("username_title");
    else if (isPhone_)
        main = method_ + QStringLiteral("_number");
    else if (args_.type == QLatin1String("pass_set"))
        main = method_ + QStringLiteral("_or_phone");
    else
        main = method_;
    return {main, method_};
}

// Besides a language change, this has to run whenever method_, codeSent_ or the method buttons
// change, since titles and labels are derived from them.
void CodeRequestPage::retranslate() {
    const QString& type = args_.type;
    email_->setPlaceholder(emailPlaceholder(type));
    phone_->setPlaceholder(phonePlaceholder(type));
    customUsername_->setPlaceholderText(
        translate(QStringLiteral("placeholder_username"), QString()));
    title_->setText(translateFirst(titleKeys()));
    fieldLabel_->setText(translateFirst(fieldLabelKeys()));
    // The user-name method reads "next_step" from the start, although its press also goes through
    // submitCodeRequest().
    submit_->setLabel(translate(codeSent_ || method_ == QLatin1String("username")
                                    ? QStringLiteral("next_step")
                                    : QStringLiteral("code_send")));
    for (TileButton* button : std::as_const(methodButtons_)) {
        const QString entry = button->property("method").toString();
        button->setLabel(translateFirst(
            {QStringLiteral("code_") + entry + u'_' + type + QStringLiteral("_button"),
             entry + u'_' + type + QStringLiteral("_button")}));
    }
}

// Brings the visible input in line with method_ and customUsernameShown_; call it after changing
// either.
void CodeRequestPage::refreshView() {
    const bool username = method_ == QLatin1String("username");
    phone_->setVisible(method_ == QLatin1String("phone"));
    email_->setVisible(method_ == QLatin1String("email"));
    usernameSection_->setVisible(username);
    customRow_->setVisible(username && customUsernameShown_);
    retranslate();
}

QCoro::Task<> CodeRequestPage::applyConfigAtOpening() {
    QPointer<CodeRequestPage> self(this);
    co_await refreshFormConfig();
    // The page may have been closed during the wait, and then no member may be touched.
    if (!self)
        co_return;
    applySwitches();
}

// Meant to run once per page: it appends to methods_ without clearing it, so a second call would
// list the methods twice.
void CodeRequestPage::applySwitches() {
    phoneRegisterEnabled_ = registrationSwitchOn(args_.type, "phone_register_status");
    usernameRegisterEnabled_ = registrationSwitchOn(args_.type, "username_register_status");
    // A page that opened on phone falls back to email when the refreshed switch is off. The
    // reverse does not happen: a switch that comes on adds a button but leaves the current method.
    if (!phoneRegisterEnabled_) {
        isPhone_ = false;
        if (method_ == QLatin1String("phone"))
            method_ = QStringLiteral("email");
    }
    allowedCountries_ = allowedPhoneCountries();
    phone_->setAllowedCountries(allowedCountries_);
    // A number is replaced only if the refreshed country list calls for it. The member and the
    // input are set together so that the number shown is the one sent.
    if (auto replaced = replacedPhoneValue(phoneNumber_, allowedCountries_)) {
        phoneNumber_ = *replaced;
        phone_->setValue(phoneNumber_);
    }
    // Email is offered whatever the switches say, so the list is never empty. The order here is
    // the order of the buttons.
    methods_.append(QStringLiteral("email"));
    if (phoneRegisterEnabled_)
        methods_.append(QStringLiteral("phone"));
    if (usernameRegisterEnabled_)
        methods_.append(QStringLiteral("username"));
    configApplied_ = true;
    rebuildMethodButtons();
    refreshView();
}

// The one way to change method after opening: method_ and isPhone_ move together, then the buttons
// are rebuilt because the method just left must be offered again.
void CodeRequestPage::setMethod(const QString& method) {
    method_ = method;
    isPhone_ = method == QLatin1String("phone");
    rebuildMethodButtons();
    refreshView();
}

// Falls through to the typed user name when no suggestion is selected or the custom choice is.
QString CodeRequestPage::contact() const {
    if (method_ == QLatin1String("username") && selectedUsername_ &&
        *selectedUsername_ != kCustomChoice)
        return *selectedUsername_;
    if (method_ == QLatin1String("email"))
        return email_->text().trimmed();
    if (method_ == QLatin1String("phone")) {
        // A missing number becomes an empty text. One leading plus sign is dropped, so "+123456"
        // is sent as "123456".
        const QString number = phoneNumber_.number.value_or(QString());
        return number.startsWith(u'+') ? number.mid(1) : number;
    }
    return customUsername_->text().trimmed();
}

// Serves the submit tile and the return key of the inputs. After a sent code with no edits since,
// it goes straight on without requesting another.
void CodeRequestPage::onCodeRequestPressed() {
    if (codeSent_ && !changedSinceSent_) {
        continueToRegister();
        return;
    }
    // Also ignores the press while suggestions are being fetched, as both actions set busy_.
    if (!busy_)
        detach(submitCodeRequest());
}

void CodeRequestPage::endBusy(TileController* controller) {
    busy_ = false;
    controller->setBusy(false);
}

// Sends the code, then either moves on or shows the failure. After the wait the page is reached
// only through `self` until it is known to exist still.
QCoro::Task<> CodeRequestPage::submitCodeRequest() {
    QPointer<CodeRequestPage> self(this);
    // Set before the first wait, so a second press meanwhile finds it and starts nothing.
    busy_ = true;
    submitBusy_->setBusy(true);
    BusyGuard guard([self] {
        if (self)
            self->endBusy(self->submitBusy_);
    });

    // The exception is stored because C++ does not allow co_await inside a catch block, and the
    // failure dialog has to be awaited.
    std::exception_ptr failure;
    bool sent = false;
    try {
        QCoro::Task<> request =
            sendVerificationCode(userModelOf(), isPhone_, method_, args_.type, contact());
        co_await std::move(request);
        sent = true;
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    if (!self)
        co_return;
    guard.release();
    if (sent) {
        codeSent_ = true;
        changedSinceSent_ = false;
        retranslate();
        continueToRegister();
        co_return;
    }
    // failureToShow() can leave nothing to show; the page then stays as it is, without a dialog.
    if (!failure)
        co_return;
    const QString message = errorMessageOf(failure).value_or(QString());
    // This answer opens the register screen just as a sent code does. codeSent_ is not set by it,
    // so if no code was sent before, coming back and pressing again makes a new request.
    if (message == QLatin1String("over limit")) {
        continueToRegister();
        co_return;
    }
    // Any other failure makes the next press request a code again, even with unchanged input, and
    // takes the submit label back to its state before sending.
    codeSent_ = false;
    retranslate();
    co_await showFormFailure(QStringLiteral("code_send_failed"), message);
}

void CodeRequestPage::switchContactMethod(const QString& entry) {
    // Suggestions are fetched on the first switch and reused later. An empty or failed fetch
    // leaves the list empty, so the next tap tries again.
    if (entry == QLatin1String("username") && usernameSuggestions_.isEmpty()) {
        if (!busy_)
            detach(fetchSuggestionsThenSwitch());
        return;
    }
    setMethod(entry);
}

// Fetches before switching, so the user-name section appears with its choices already in place. An
// error is swallowed and counts as an empty list.
QCoro::Task<> CodeRequestPage::fetchSuggestionsThenSwitch() {
    QPointer<CodeRequestPage> self(this);
    busy_ = true;
    usernameBusy_->setBusy(true);
    BusyGuard guard([self] {
        if (self)
            self->endBusy(self->usernameBusy_);
    });
    QStringList names;
    try {
        QCoro::Task<QStringList> request = suggestUsername(userModelOf());
        names = co_await std::move(request);
    } catch (...) {
        // Without suggestions the method still shows.
    }
    if (!self)
        co_return;
    guard.release();
    usernameSuggestions_ = names;
    // Preselects the first suggestion. This has to precede the rebuild, which checks the button
    // matching selectedUsername_; an empty result leaves the selection alone.
    if (!names.isEmpty())
        selectedUsername_ = names.first();
    rebuildUsernameChoices();
    // A failed fetch still shows the user-name method, without suggestions.
    setMethod(QStringLiteral("username"));
}

// Hands the entered values to the register screen, both after a sent code and when an earlier one
// still applies.
void CodeRequestPage::continueToRegister() {
    const QString emailText = email_->text().trimmed();
    QVariantMap params;
    params.insert(QStringLiteral("type"), args_.type);
    // Empty for the phone method, whose number travels under "phone". A phone number typed into
    // the email input is passed on in normalised digits.
    params.insert(QStringLiteral("name"),
                  isPhone_
                      ? QString()
                      : (isPhoneNumber(emailText) ? normalizePhoneDigits(emailText) : emailText));
    // Filled for any method, not just "username": the selected suggestion, or else the typed name,
    // which may be empty.
    params.insert(QStringLiteral("username"),
                  selectedUsername_ && *selectedUsername_ != kCustomChoice
                      ? *selectedUsername_
                      : customUsername_->text().trimmed());
    // Passes on the route this page was opened from rather than "code".
    params.insert(QStringLiteral("prev"), args_.previousRoute);
    if (isPhone_)
        params.insert(QStringLiteral("phone"), QVariant::fromValue(phoneNumber_));
    // Tells the register screen which method was used, since "name" and "username" can both be
    // filled.
    params.insert(QStringLiteral("registerType"), method_);
    params.insert(QStringLiteral("captchaImageBase64"), QString());
    NavigateOptions options;
    options.routeParams = params;
    navigateTo(QStringLiteral("register"), this, options);
}

void CodeRequestPage::openSignIn() {
    // When the login screen led here, closing this page is enough; navigating would open login a
    // second time.
    if (args_.previousRoute == QLatin1String("login")) {
        closeScreen(this);
        return;
    }
    NavigateOptions options;
    options.routeParams = QVariantMap{{QStringLiteral("prev"), QStringLiteral("code")}};
    navigateTo(QStringLiteral("login"), this, options);
}

} // namespace tesk
