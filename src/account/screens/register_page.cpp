/*
 * Builds the form that ends a registration or a password change and runs its requests. The
 * constructor works out the phone mode and the starting values, builds the widgets from them, then
 * starts coroutines that refine both once the clipboard and the form configuration are read.
 * args_.type chooses between sign-up and password change, while args_.registerType chooses the
 * contact field and how a new code is offered. Two flows follow the user's input: a resend, paced
 * by countdown_, and a submit, held to one at a time by busy_. Code that touches the page after a
 * co_await checks a QPointer first, because the page can be closed meanwhile.
 */
#include "account/screens/register_page.h"

#include "account/access_facts.h"
#include "account/account_peers.h"
#include "account/input_validators.h"
#include "account/registration.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/failure_to_show.h"
#include "account/screens/password_field.h"
#include "account/screens/phone_number_input.h"
#include "account/screens/phone_settings.h"
#include "account/user_model.h"
#include "api/remote_content.h"
#include "connection/country_state.h"
#include "connection/nodes_model.h"
#include "content/clipboard_attribution.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/painters.h"
#include "ui/retranslation.h"
#include "ui/tile_button.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Height of the verification picture box in pixels; the box is twice as wide, so 200 by 100.
constexpr int kPictureSize = 100;
// One day in milliseconds, 86,400,000, the same unit as Clock::nowMs().
constexpr qint64 kCountryDetectionAge = 24LL * 60 * 60 * 1000;

bool isUsernameType(const QString& registerType) {
    return registerType == QLatin1String("username");
}

// The key is captured by value, so the lambda stays valid after the caller's temporary string is
// gone.
QLabel* sectionLabel(const QString& key, QWidget* parent) {
    return buildFormLabel([key] { return translate(key); }, parent);
}

} // namespace

// Every type other than "username", an unknown one included, waits the full 60 seconds.
int resendCountdownFor(const QString& registerType) {
    return isUsernameType(registerType) ? 2 : 60;
}

// Drawn at 180 by 100, which already fits the 200 by 100 picture box, so the scaling in
// refreshCodeControls leaves it at this size.
QPixmap verificationPlaceholderPicture() {
    QPixmap picture(180, 100);
    picture.fill(QColor::fromRgba(0xFFE6E6E6));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor grey = QColor::fromRgba(0xFFA6A6A6);
    painter.setPen(QPen(grey, 3));
    painter.setBrush(Qt::NoBrush);
    // Centred on the canvas: 60 + 60 + 60 makes the width of 180, and 25 + 50 + 25 the height of
    // 100.
    const QRectF frame(60, 25, 60, 50);
    painter.drawRoundedRect(frame, 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey);
    painter.drawEllipse(QPointF(104, 38), 5, 5);
    // The outline runs from x 63 to 117 and down to y 72, which keeps it 3 pixels inside the frame
    // at the left, right and bottom.
    QPainterPath hills;
    hills.moveTo(63, 72);
    hills.lineTo(80, 48);
    hills.lineTo(92, 62);
    hills.lineTo(100, 54);
    hills.lineTo(117, 72);
    hills.closeSubpath();
    painter.drawPath(hills);
    return picture;
}

// The order matters: buildBody() hands submitBusy_ to the submit tile and reads phoneValue_,
// allowedCountries_ and newsletter_, so all of these are set before it. The coroutines and the
// translation hook come after it because they use the widgets it creates.
RegisterPage::RegisterPage(RegisterRouteArgs args, QWidget* parent)
    : PageScaffold(formScaffoldFields(), parent), args_(std::move(args)) {
    setObjectName(QStringLiteral("registerPage"));
    submitBusy_ = new TileController(this, kFormBusyAnimation);
    countdownTimer_ = new QTimer(this);
    countdownTimer_->setInterval(1000);
    connect(countdownTimer_, &QTimer::timeout, this, &RegisterPage::tick);

    channel_ = clipboardAttributionValue(QStringLiteral("channel"));
    phoneRegistration_ = registrationSwitchOn(args_.type, "phone_register_status");
    // An explicit choice in the route wins. Without one, the page counts as a phone page only when
    // a phone number was passed and both name and user name are empty; a number passed together
    // with a name gives false.
    isPhone_ = args_.isPhone.value_or(args_.name.isEmpty() && args_.username.isEmpty() &&
                                      args_.phoneNumber.has_value());
    // Needs both the remote switch and a phone page. applyPhoneSettings() works it out again,
    // since the switch may differ after the configuration is refreshed.
    phoneMode_ = phoneRegistration_ && isPhone_;
    newsletter_ = args_.sub.value_or(true);
    allowedCountries_ = allowedPhoneCountries();
    phoneValue_ = initialPhoneValue(args_.phoneNumber, allowedCountries_);

    setFormColumn(this, buildBody());
    showTranslated(this, [this] { retranslate(); });
    refreshCodeControls();

    detach(applyClipboardReferral());
    detach(applyPhoneSettings());
    // Only a sign-up looks up the country; a password change skips it.
    if (args_.type == QLatin1String("register"))
        detectCountryWhenStale();
    // pictureLoading_ starts as true, so the spinner shows for the first second. With the page as
    // context object, the call is dropped if the page is destroyed earlier.
    QTimer::singleShot(1000, this, [this] { setPictureLoading(false); });
}

RegisterPage::~RegisterPage() = default;

// Widgets are created from top to bottom, so a handler connected here may name a field that does
// not exist yet. That works because the handlers read the members when the signal arrives, not
// when they are connected.
QWidget* RegisterPage::buildBody() {
    QWidget* column = buildFormColumn("registerColumn", 10);
    // The cast is unchecked: it relies on buildFormColumn() giving its column a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(column->layout());

    layout->addWidget(buildFormLogo(100, column), 0, Qt::AlignHCenter);
    title_ = buildFormTitle([this] { return translateFirst(titleKeys()); }, column);
    title_->setObjectName(QStringLiteral("formTitle"));
    layout->addWidget(title_);
    layout->addSpacing(4);

    layout->addWidget(buildContactSection(column));
    layout->addWidget(sectionLabel(QStringLiteral("password"), column));
    password_ = new PasswordField(QStringLiteral("placeholder_pass"), column);
    connect(password_, &PasswordField::submitted, this, [this] { code_->setFocus(); });
    layout->addWidget(password_);
    layout->addWidget(buildCodeSection(column));
    // referral_ and newsletterBox_ exist only for a sign-up; for other types they stay null.
    if (args_.type == QLatin1String("register"))
        layout->addWidget(buildReferralSection(column));
    layout->addSpacing(8);

    submit_ = buildSubmitTile([this] { submitRegisterForm(); }, submitBusy_, column);
    submit_->setObjectName(QStringLiteral("registerSubmit"));
    submit_->setSelectKeyTaps(true);
    layout->addWidget(submit_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return column;
}

// The more specific key comes first: register type "email" with type "register" gives
// "email_register_title", then "register_title". retranslate() spells out the same pair, so a
// change here must be made there too.
QStringList RegisterPage::titleKeys() const {
    return {args_.registerType + u'_' + args_.type + QStringLiteral("_title"),
            args_.type + QStringLiteral("_title")};
}

// The phone mode takes precedence over the password change. Register type "phone" in phone mode
// gives "phone_number", then "phone"; "email" with type "pass_set" outside phone mode gives
// "email_or_phone", then "email". In other cases the suffix is empty and both keys are equal.
QStringList RegisterPage::contactLabelKeys() const {
    const QString suffix = phoneMode_                                ? QStringLiteral("_number")
                           : args_.type == QLatin1String("pass_set") ? QStringLiteral("_or_phone")
                                                                     : QString();
    return {args_.registerType + suffix, args_.registerType};
}

// Creates at most one of phone_, email_ and username_, by the register type. The others stay null,
// and later code tests these pointers to learn which field the page has.
QWidget* RegisterPage::buildContactSection(QWidget* column) {
    auto* section = new QWidget(column);
    auto* layout = buildColumnLayout(section, 10);
    contactLabel_ = buildFormLabel([this] { return translateFirst(contactLabelKeys()); }, section);
    contactLabel_->setObjectName(QStringLiteral("contactLabel"));
    layout->addWidget(contactLabel_);
    const QString& kind = args_.registerType;
    if (kind == QLatin1String("phone")) {
        PhoneInputFields fields;
        fields.value = phoneValue_;
        fields.allowedCountries = allowedCountries_;
        // phoneValue_ follows each edit, so registerAccountText() and the saved user name read
        // this member and never ask the widget.
        fields.onChange = [this](const PhoneNumber& value) { phoneValue_ = value; };
        fields.onSubmit = [this] { password_->lineEdit()->setFocus(); };
        phone_ = buildPhoneNumberInput(std::move(fields), section);
        layout->addWidget(phone_);
    } else if (kind == QLatin1String("email")) {
        EmailFieldFields fields;
        fields.onSubmit = [this](const QString&) { password_->lineEdit()->setFocus(); };
        email_ = buildEmailCompletionField(std::move(fields), section);
        email_->setText(args_.name);
        layout->addWidget(email_);
    } else if (isUsernameType(kind)) {
        auto* row = new QHBoxLayout;
        username_ = new QLineEdit(section);
        username_->setObjectName(QStringLiteral("usernameField"));
        styleFormField(username_);
        username_->setText(args_.username);
        // The user name was fixed before this page and can only be copied, so Return in this field
        // submits instead of moving on to the password.
        username_->setReadOnly(true);
        connect(username_, &QLineEdit::returnPressed, this, [this] { submitRegisterForm(); });
        row->addWidget(username_, 1);
        row->addWidget(buildCopyButton(username_, section));
        layout->addLayout(row);
    } else {
        // Hidden rather than left out, because retranslate() sets the text of contactLabel_
        // without a null check.
        contactLabel_->hide();
    }
    return section;
}

// A user-name page gets a picture with a reload button, the other types a hint with a resend
// button. Both buttons lead to resendVerificationCode(), and the code field itself is common to
// all types.
QWidget* RegisterPage::buildCodeSection(QWidget* column) {
    auto* section = new QWidget(column);
    auto* layout = buildColumnLayout(section, 10);
    layout->addWidget(sectionLabel(QStringLiteral("verification_code"), section));

    if (isUsernameType(args_.registerType)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        pictureBox_ = new QStackedWidget(section);
        pictureBox_->setObjectName(QStringLiteral("verificationPicture"));
        pictureBox_->setFixedSize(kPictureSize * 2, kPictureSize);
        auto* spinner = new CircularProgressIndicator(4, currentBrandTheme().accent(), pictureBox_);
        auto* spinnerBox = new QWidget(pictureBox_);
        auto* spinnerLayout = new QHBoxLayout(spinnerBox);
        spinner->setFixedSize(40, 40);
        spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
        picture_ = new QLabel(pictureBox_);
        picture_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The order of insertion sets the indexes that refreshCodeControls() uses: 0 is the
        // spinner, 1 the picture.
        pictureBox_->addWidget(spinnerBox);
        pictureBox_->addWidget(picture_);
        row->addWidget(pictureBox_);
        reload_ = new IconButton(icons::kRefresh, 26, formTextColour(), section);
        reload_->setObjectName(QStringLiteral("reloadButton"));
        reload_->setToolTip(QStringLiteral("Reload"));
        connect(reload_, &IconButton::clicked, this, [this] { resendVerificationCode(); });
        row->addWidget(reload_);
        row->addStretch(1);
        layout->addLayout(row);
    }

    code_ = new QLineEdit(section);
    code_->setObjectName(QStringLiteral("codeField"));
    styleFormField(code_);
    // The pattern also matches an empty text, so the field can be cleared; an empty code is not
    // stopped here.
    code_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), code_));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setText(args_.code ? *args_.code
                              : clipboardAttributionValue(QStringLiteral("u")).value_or(QString()));
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        // On a sign-up the referral field comes next, and referral_ is built only for that type.
        // For other types this is the last field, so Return submits.
        if (args_.type == QLatin1String("register")) {
            referral_->setFocus();
            return;
        }
        if (QWidget* next = code_->nextInFocusChain())
            next->setFocus();
        submitRegisterForm();
    });
    layout->addWidget(code_);

    // From here on hint_ and resend_ exist only where the verification picture does not, so
    // refreshCodeControls() tests each set of widgets separately.
    if (!isUsernameType(args_.registerType)) {
        hint_ = new QWidget(section);
        auto* row = new QHBoxLayout(hint_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(hint_);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;")
                                .arg(formTextColour().name(QColor::HexArgb)));
        showTranslation(text, QStringLiteral("code_not_receive"));
        resend_ = new QPushButton(hint_);
        resend_->setObjectName(QStringLiteral("resendButton"));
        resend_->setCursor(Qt::PointingHandCursor);
        resend_->setFlat(true);
        connect(resend_, &QPushButton::clicked, this, [this] { resendVerificationCode(); });
        row->addWidget(text);
        row->addStretch(1);
        row->addWidget(resend_);
        layout->addWidget(hint_);
    }
    return section;
}

QWidget* RegisterPage::buildReferralSection(QWidget* column) {
    auto* section = new QWidget(column);
    auto* layout = buildColumnLayout(section, 10);
    auto* label = buildFormLabel(
        [] {
            // The word "optional" is translated on its own and passed as the value of the
            // placeholder with the same name.
            return translate(QStringLiteral("referral_code_field"), std::nullopt,
                             {{QStringLiteral("optional"), translate(QStringLiteral("optional"))}});
        },
        section);
    layout->addWidget(label);
    referral_ = new QLineEdit(section);
    referral_->setObjectName(QStringLiteral("referralField"));
    styleFormField(referral_);
    // A referral from the route wins, even an empty one; the clipboard value is used only when the
    // route has none. If the clipboard is read later, applyClipboardReferral() fills the field
    // only while it is empty.
    referral_->setText(args_.referral
                           ? *args_.referral
                           : clipboardAttributionValue(QStringLiteral("u")).value_or(QString()));
    connect(referral_, &QLineEdit::returnPressed, this, [this] { newsletterBox_->setFocus(); });
    layout->addWidget(referral_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    newsletterBox_ = new QCheckBox(section);
    newsletterBox_->setObjectName(QStringLiteral("newsletterBox"));
    newsletterBox_->setChecked(newsletter_);
    // Connected after setChecked(), so the starting state does not come back as a user's change.
    // From then on newsletter_ mirrors the box and is what the sign-up sends.
    connect(newsletterBox_, &QCheckBox::toggled, this, [this](bool on) { newsletter_ = on; });
    auto* text = new ClickableLabel(section);
    text->setObjectName(QStringLiteral("newsletterText"));
    text->setWordWrap(true);
    text->setCursor(Qt::PointingHandCursor);
    text->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(formTextColour().name(QColor::HexArgb)));
    showTranslation(text, QStringLiteral("signup_agreement_checkbox"));
    // A press on the text goes through the box's own toggle, so newsletter_ is updated by the same
    // signal as for a press on the box.
    connect(text, &ClickableLabel::clicked, newsletterBox_, &QCheckBox::toggle);
    row->addWidget(newsletterBox_, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    layout->addLayout(row);
    return section;
}

// Sets every text that depends on the language or on phoneMode_, which is why applyPhoneSettings()
// calls it too. Fields that exist only for some types are tested for null; title, contact label,
// code field and submit tile are built for every type.
void RegisterPage::retranslate() {
    title_->setText(
        translateFirst({args_.registerType + u'_' + args_.type + QStringLiteral("_title"),
                        args_.type + QStringLiteral("_title")}));
    contactLabel_->setText(translateFirst(contactLabelKeys()));
    if (email_)
        email_->setPlaceholder(emailPlaceholder(args_.type));
    if (phone_)
        phone_->setPlaceholder(phonePlaceholder(args_.type));
    code_->setPlaceholderText(
        translate(QStringLiteral("placeholder_verification_code"), QString()));
    if (referral_)
        referral_->setPlaceholderText(translate(QStringLiteral("placeholder_referral_code")));
    submit_->setLabel(translate(args_.type));
    refreshCodeControls();
}

// Derives the resend and picture controls from countdown_, pictureLoading_ and the stored picture.
// It keeps no state of its own, so whatever changes one of these values must call it afterwards.
void RegisterPage::refreshCodeControls() {
    if (resend_)
        showResendState(resend_, countdown_);
    if (pictureBox_) {
        pictureBox_->setCurrentIndex(pictureLoading_ ? 0 : 1);
        if (!pictureLoading_) {
            QPixmap picture;
            // Pictures are stored as Base64 text by user name. A missing entry or data that does
            // not decode to an image leaves the pixmap null, and the placeholder is shown instead.
            const QString image = verificationImages().value(args_.username);
            if (!image.isEmpty())
                picture.loadFromData(QByteArray::fromBase64(image.toLatin1()));
            if (picture.isNull())
                picture = verificationPlaceholderPicture();
            picture_->setPixmap(
                picture.scaled(pictureBox_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        // Reloading is offered only when no picture is loading and the countdown has ended, which
        // matches the check in resendVerificationCode().
        reload_->setVisible(!pictureLoading_ && countdown_ == 0);
    }
}

QPixmap RegisterPage::shownPicture() const {
    // picture_ is null for types without a verification picture; these also get a null pixmap.
    if (!picture_ || pictureLoading_)
        return {};
    return picture_->pixmap();
}

std::optional<QString> RegisterPage::registerAccountText() const {
    const QString& kind = args_.registerType;
    if (kind == QLatin1String("email"))
        return email_->text().trimmed();
    if (kind == QLatin1String("phone")) {
        if (!phoneValue_.number)
            return std::nullopt;
        // One leading plus sign is dropped: "+4915" becomes "4915", while "4915" stays as it is.
        const QString& number = *phoneValue_.number;
        return number.startsWith(u'+') ? number.mid(1) : number;
    }
    if (isUsernameType(kind))
        return username_->text().trimmed();
    return std::nullopt;
}

// The constructor may have run before the clipboard was read, so this looks again afterwards. It
// only fills gaps: a channel already known and a text already in the referral field are kept.
QCoro::Task<> RegisterPage::applyClipboardReferral() {
    QPointer<RegisterPage> self(this);
    co_await readClipboardAttribution();
    // The order of the test matters: args_ belongs to the page and may be read only once self is
    // known to be alive. The type check also protects referral_, which is null on other pages.
    if (!self || args_.type != QLatin1String("register"))
        co_return;
    if (!channel_)
        channel_ = clipboardAttributionValue(QStringLiteral("channel"));
    if (auto referral = clipboardAttributionValue(QStringLiteral("u"));
        referral && referral_->text().isEmpty())
        referral_->setText(*referral);
}

// Repeats the constructor's phone set-up with the refreshed configuration. isPhone_ is left alone
// because it depends only on the route.
QCoro::Task<> RegisterPage::applyPhoneSettings() {
    QPointer<RegisterPage> self(this);
    co_await refreshFormConfig();
    if (!self)
        co_return;
    phoneRegistration_ = registrationSwitchOn(args_.type, "phone_register_status");
    phoneMode_ = phoneRegistration_ && isPhone_;
    allowedCountries_ = allowedPhoneCountries();
    // A result means that the current value has to change under the new country list; without one
    // the number already entered stays.
    if (auto replaced = replacedPhoneValue(phoneValue_, allowedCountries_)) {
        phoneValue_ = *replaced;
        if (phone_)
            phone_->setValue(phoneValue_);
    }
    if (phone_)
        phone_->setAllowedCountries(allowedCountries_);
    // phoneMode_ may have changed, and the contact label depends on it.
    retranslate();
}

// Does nothing when no CountryState is registered.
void RegisterPage::detectCountryWhenStale() {
    auto country = registry().get<CountryState>();
    if (!country)
        return;
    std::optional<qint64> last;
    try {
        last = preferenceStoreInstance()->getIntPreference(keys::lastCountryDetection);
    } catch (...) {
        // An unreadable time counts as none.
    }
    // Detects when no time is stored, no country is known or the last detection is more than a day
    // old. A detection at 1,000,000 ms is stale from 87,400,001 ms on; at exactly 24 hours it
    // still counts. The test of last comes first because the final term dereferences it.
    if (!last || country->countryCode().isEmpty() || *last + kCountryDetectionAge < Clock::nowMs())
        detach(country->detectCountry());
}

void RegisterPage::setPictureLoading(bool loading) {
    pictureLoading_ = loading;
    refreshCodeControls();
}

// The timer starts anew here, so the first step down comes a full second later.
void RegisterPage::startResendCountdown() {
    countdown_ = resendCountdownFor(args_.registerType);
    countdownTimer_->start();
    refreshCodeControls();
}

// Sets the count to zero as well, so a new code can be requested at once.
void RegisterPage::stopResendCountdown() {
    countdownTimer_->stop();
    countdown_ = 0;
    refreshCodeControls();
}

// Runs once a second. A count of 2 goes to 1, then to 0, where the timer stops and the refresh
// offers the button again.
void RegisterPage::tick() {
    if (countdown_ > 0)
        --countdown_;
    if (countdown_ <= 0)
        countdownTimer_->stop();
    refreshCodeControls();
}

// The count starts at 0, so the first request on a page needs no wait. Later presses are ignored
// until the countdown ends or a failure resets it.
void RegisterPage::resendVerificationCode() {
    if (countdown_ > 0)
        return;
    detach(runResend());
}

// The countdown starts before the request and simply runs on after a success. This also blocks a
// second press while the request is under way.
QCoro::Task<> RegisterPage::runResend() {
    QPointer<RegisterPage> self(this);
    startResendCountdown();
    setPictureLoading(true);
    BusyGuard guard([self] {
        if (self)
            self->setPictureLoading(false);
    });
    // The exception is kept in a variable because C++ does not allow co_await inside a catch
    // handler, and showing the failure needs one.
    std::exception_ptr failure;
    try {
        QCoro::Task<> request = sendVerificationCode(userModelOf(), phoneMode_, args_.registerType,
                                                     args_.type, registerAccountText(), true);
        co_await std::move(request);
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    if (!self)
        co_return;
    guard.release();
    // Covers success and also a failure for which failureToShow() gives nothing to show; in both
    // cases the countdown runs on.
    if (!failure)
        co_return;
    QString message = errorMessageOf(failure).value_or(QString());
    // When the service reports its limit, the countdown keeps running and a translated text
    // replaces the raw one. After any other failure the wait is cancelled so that the user can try
    // again immediately.
    if (message == QLatin1String("over limit"))
        message = translate(QStringLiteral("code_over_limit"));
    else
        stopResendCountdown();
    co_await showFormFailure(QStringLiteral("code_send_failed"), message);
}

// Reached from the submit tile and from Return in some fields. busy_ is set before the coroutine
// starts, so a second call is ignored until stopRegisterBusy() clears it.
void RegisterPage::submitRegisterForm() {
    if (busy_)
        return;
    busy_ = true;
    submitBusy_->setBusy(true);
    detach(runSubmit());
}

QCoro::Task<> RegisterPage::runSubmit() {
    QPointer<RegisterPage> self(this);
    // The busy state ends on every way out; the success path ends it itself, earlier.
    BusyGuard guard([self] {
        if (self)
            self->stopRegisterBusy();
    });
    // Any type other than "register" is treated as a password change.
    if (args_.type == QLatin1String("register"))
        co_await submitSignUp();
    else
        co_await submitPasswordChange();
}

// May run twice in one submit, from the success or failure path and again from the guard in
// runSubmit(); the second call only sets the same values.
void RegisterPage::stopRegisterBusy() {
    busy_ = false;
    submitBusy_->setBusy(false);
}

// Sends the form as a sign-up and passes the result on. If the outcome holds neither a user nor a
// failure, it ends without a dialog.
QCoro::Task<> RegisterPage::submitSignUp() {
    QPointer<RegisterPage> self(this);
    // Last chance to learn the channel before it is sent; the clipboard is read again only if no
    // earlier attempt found one.
    if (!channel_) {
        co_await readClipboardAttribution();
        if (!self)
            co_return;
        channel_ = clipboardAttributionValue(QStringLiteral("channel"));
    }
    // Carries the result out of the try block, since the follow-up has to be awaited outside the
    // catch handler.
    AccountOutcome outcome;
    try {
        QCoro::Task<std::optional<User>> request =
            signUp(userModelOf(), channel_, code_->text().trimmed(), referral_->text().trimmed(),
                   newsletter_, password_->text(), args_.registerType,
                   registerAccountText().value_or(QString()));
        outcome.user = co_await std::move(request);
    } catch (...) {
        outcome.failure = failureToShow(std::current_exception());
    }
    if (self && outcome.user)
        co_await onSignUpDone(std::move(*outcome.user));
    else if (self && outcome.failure)
        co_await showFailure(QStringLiteral("register_failed"), outcome.failure);
}

QCoro::Task<> RegisterPage::submitPasswordChange() {
    QPointer<RegisterPage> self(this);
    AccountOutcome outcome;
    // Only an email page has an account text to send; on other pages email_ is null and the
    // account is empty.
    const QString account = email_ ? email_->text().trimmed() : QString();
    try {
        QCoro::Task<std::optional<User>> request =
            changePassword(userModelOf(), code_->text().trimmed(), password_->text(), account);
        outcome.user = co_await std::move(request);
    } catch (...) {
        outcome.failure = failureToShow(std::current_exception());
    }
    if (self && outcome.user)
        co_await onPasswordSetDone(std::move(*outcome.user));
    else if (self && outcome.failure)
        co_await showFailure(QStringLiteral("pass_set_failed"), outcome.failure);
}

// Both arguments are taken by value so that they live in the coroutine while the dialog is open.
// The busy state ends before the dialog, and the page is not touched after the await, so no
// QPointer is needed.
QCoro::Task<> RegisterPage::showFailure(QString titleKey, std::exception_ptr error) {
    stopRegisterBusy();
    co_await showFormFailure(titleKey, errorMessageOf(error).value_or(QString()));
}

// Shared end of both flows. Everything read from the widgets is read before the co_await, while
// the page still exists; the steps after it need the check of self.
QCoro::Task<> RegisterPage::completeRegisterSuccess(User user) {
    QPointer<RegisterPage> self(this);
    // The session work is started before the credentials are stored and awaited only after that,
    // so the two can overlap.
    QCoro::Task<> settled = settleNewSession(user.token);

    QString savedName;
    // In phone mode the national part of the number is saved, not the full number that was sent as
    // the account; without a number the name is empty.
    if (phoneMode_)
        savedName = phoneValue_.number ? phoneValue_.nationalPart() : QString();
    else if (args_.registerType == QLatin1String("email"))
        savedName = email_->text().trimmed();
    else if (username_)
        savedName = username_->text().trimmed();
    detach(secureWrite(savedName, keys::savedUsername));
    detach(secureWrite(password_->text(), keys::savedPassword));

    co_await std::move(settled);
    if (!self)
        co_return;
    // Ends the busy state here, before the caller opens its success dialog, instead of leaving it
    // to the guard in runSubmit().
    stopRegisterBusy();
    // Nodes are loaded only once the new session has settled.
    if (auto nodes = registry().get<NodesModel>())
        detach(nodes->loadNodes());
}

// The node selection is cleared before the session is completed, because completeRegisterSuccess()
// loads the nodes at its end.
QCoro::Task<> RegisterPage::onSignUpDone(User user) {
    QPointer<RegisterPage> self(this);
    recordAccountMethod(QStringLiteral("sign_up"), args_.registerType);
    if (auto nodes = registry().get<NodesModel>())
        detach(nodes->clearNodeSelection());
    co_await completeRegisterSuccess(std::move(user));
    if (!self)
        co_return;
    co_await showFormSuccess(
        "registerSuccessDialog",
        [](MessageDialogFields& texts) {
            // The lambda captures nothing, so the dialog's texts do not depend on the page. A
            // message from the remote configuration wins; a missing or empty one gives way to the
            // translated text.
            texts.title = translate(QStringLiteral("register_success_title"));
            const QString remote = remoteConfigValue("register_success_msg").value_or(QString());
            texts.message =
                remote.isEmpty() ? translate(QStringLiteral("register_success_msg")) : remote;
            texts.dismissLabel = translate(QStringLiteral("register_success_button"));
        },
        buildSuccessIcon());
    // Needs only the registry, so it runs even if the page was closed while the dialog was open.
    if (auto content = registry().get<RemoteContent>())
        content->showAdForSlot(QStringLiteral("signup"));
    // A screen closed while the dialog was up leaves the flow as the user left it.
    if (self)
        closeFlowThrough(args_.previousRoute);
}

// Works like onSignUpDone(), but leaves the node selection alone and asks for no advertisement.
QCoro::Task<> RegisterPage::onPasswordSetDone(User user) {
    QPointer<RegisterPage> self(this);
    // The method is judged by the name of the returned user, not by the register type: an email
    // address is tested first, then a phone number, and anything else is recorded as unknown.
    const QString method = isEmailAddress(user.name)  ? QStringLiteral("email - new pass")
                           : isPhoneNumber(user.name) ? QStringLiteral("phone - new pass")
                                                      : QStringLiteral("unknown - new pass");
    recordAccountMethod(QStringLiteral("password_set"), method);
    co_await completeRegisterSuccess(std::move(user));
    if (!self)
        co_return;
    co_await showFormSuccess(
        "passSetSuccessDialog",
        [](MessageDialogFields& texts) {
            texts.title = translate(QStringLiteral("pass_set_succuss_title"));
            texts.message = translate(QStringLiteral("pass_set_succuss_msg"));
            texts.dismissLabel = translate(QStringLiteral("pass_set_succuss_button"));
        },
        buildSuccessIcon());
    // The flow is closed only if the page outlived the dialog; args_ belongs to the page and could
    // not be read otherwise.
    if (self)
        closeFlowThrough(args_.previousRoute);
}

} // namespace tesk
