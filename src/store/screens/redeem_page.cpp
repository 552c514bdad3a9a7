/*
 * Builds the redeem form in the constructor and takes one code at a time through onRedeemPressed,
 * which the button and the Return key both start as a detached coroutine. An attempt passes the
 * sign-in check, the busy check and the character check before the store model is asked. Answer
 * and failure text are kept aside until the busy dialog is released, and then decide which result
 * dialog opens. The line about extending a plan lives apart from this and follows the user model's
 * changes.
 */
#include "store/screens/redeem_page.h"

#include "account/input_validators.h"
#include "account/screens/account_required_sheet.h"
#include "account/user_model.h"
#include "api/api_errors.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "store/screens/points_action.h"
#include "store/screens/store_failure_dialog.h"
#include "store/store_model.h"
#include "store/user_rewards.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/retranslation.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace tesk {
namespace {

// Refused characters and a failed call share this title key; only the message under it tells them
// apart.
const QString kFailedTitle = QStringLiteral("redeem_failed");

QLabel* buildCodeLabel() {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("redeemCodeLabel"));
    QFont font = label->font();
    font.setPixelSize(18);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(formTextColour().name()));
    showTranslation(label, QStringLiteral("redeem_code"));
    return label;
}

QLineEdit* buildCodeField(const QString& code) {
    auto* field = new QLineEdit(code);
    field->setObjectName(QStringLiteral("redeemCodeField"));
    field->setFixedHeight(48);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: 1px "
                                        "solid black; border-radius: 4px; padding: 0 12px; "
                                        "font-size: 16px; }"));
    // The style sheet above sets the typed text's colour only, so the placeholder's goes through
    // the palette. Its alpha 0x8A is 138 of 255, black at about 54 per cent.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(0x8A000000));
    field->setPalette(palette);
    showTranslated(field, [field] {
        field->setPlaceholderText(translate(QStringLiteral("placeholder_redeem_code"), QString()));
    });
    return field;
}

StyledButton* buildRedeemButton() {
    ButtonStyle style = filledButtonStyle(currentBrandTheme());
    style.fullWidth = false;
    style.minimumWidth = 160;
    style.boldLabel = true;
    style.fontPixelSize = 20;
    auto* button = new StyledButton(QString(), style);
    button->setObjectName(QStringLiteral("redeemButton"));
    showTranslation(button, QStringLiteral("redeem_button"));
    return button;
}

// Whether the user holds a plan that the redeemed time extends.
bool holdsPlan() {
    UserModel* users = userModelOf();
    if (!users || !users->isSignedIn() || !users->user())
        return false;
    // A user whose type is unset is judged as "free".
    return holdsExtendablePlan(users->user()->type.value_or(QStringLiteral("free")));
}

PageScaffoldFields redeemFields() {
    PageScaffoldFields fields = formScaffoldFields();
    fields.titleKey = QStringLiteral("redeem_title");
    return fields;
}

} // namespace

RedeemPage::RedeemPage(RedeemRouteArgs args, QWidget* parent)
    : PageScaffold(redeemFields(), parent) {
    setObjectName(QStringLiteral("redeemPage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("redeemColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = buildColumnLayout(column, 0, QMargins(20, 20, 20, 20));
    layout->addSpacing(30);
    layout->addWidget(buildCodeLabel());
    layout->addSpacing(10);
    field_ = buildCodeField(args.code.value_or(QString()));
    layout->addWidget(field_);
    layout->addSpacing(15);
    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("redeemDescription"));
    description_->setWordWrap(true);
    description_->setStyleSheet(QStringLiteral("color: %1;").arg(formTextColour().name()));
    showTranslation(description_, QStringLiteral("redeem_desc"));
    layout->addWidget(description_);
    layout->addSpacing(15);
    button_ = buildRedeemButton();
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setFormColumn(this, column);

    connect(button_, &StyledButton::clicked, this, [this] { detach(onRedeemPressed()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { detach(onRedeemPressed()); });
    // The description depends on the user's plan, so each change of the user model decides it
    // again. The direct call below gives the first state; without a user model the line stays
    // hidden.
    if (UserModel* users = userModelOf())
        connect(users, &UserModel::changed, this, &RedeemPage::showDescription);
    showDescription();
}

void RedeemPage::showDescription() {
    description_->setVisible(holdsPlan());
}

void RedeemPage::setBusy(bool busy) {
    busy_ = busy;
    button_->setEnabled(!busy);
}

QCoro::Task<> RedeemPage::onRedeemPressed() {
    UserModel* users = userModelOf();
    if (!users || !users->isSignedIn()) {
        detach(showAccountRequiredSheet(this));
        co_return;
    }
    auto store = registry().get<StoreModel>();
    // setBusy disables the button but not the field, so Return can still arrive here during a
    // redeem; the flag is what stops a second one.
    if (busy_ || !store)
        co_return;
    // The page may be destroyed during the waits below, so it is reached through this pointer
    // afterwards.
    QPointer<RedeemPage> self(this);
    setBusy(true);
    const std::unique_ptr<BusyGuard> busy = openBusyDialog([self] {
        if (self)
            self->setBusy(false);
    });
    const QString text = field_->text();
    if (containsInvalidInput(text)) {
        // Released before the failure dialog opens. Nothing of the page is used after that dialog,
        // so self needs no check on this way out.
        busy->release();
        co_await showFormFailure(kFailedTitle, translate(QStringLiteral("invalid_character")));
        co_return;
    }
    // C++ allows no co_await inside a catch handler, so the outcome is stored here and shown after
    // the try block.
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await store->redeemCode(text.trimmed());
    } catch (...) {
        failure = storeFailureMessage(std::current_exception());
    }
    busy->release();
    if (!self)
        co_return;
    // After a forced sign-out neither value is set and no result dialog opens. A failure leaves
    // the code in the field to be corrected.
    if (answer) {
        co_await showRedeemSuccess();
        if (self)
            self->field_->clear();
    } else if (failure) {
        co_await showFormFailure(kFailedTitle, *failure);
    }
}

} // namespace tesk
