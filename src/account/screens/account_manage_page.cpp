/*
 * Stacks the three change cards in one form column and watches the user model for as long as the
 * page exists. The sign-in state is checked when the page is built and after each model change,
 * and a missing account leads to the account-required dialog. The asking_ flag spans the time from
 * the failed check to the end of that dialog.
 */
#include "account/screens/account_manage_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/screens/email_change_card.h"
#include "account/screens/password_change_card.h"
#include "account/screens/phone_change_card.h"
#include "account/user_model.h"
#include "core/async.h"
#include "ui/form_parts.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

PageScaffoldFields manageFields() {
    PageScaffoldFields fields = formScaffoldFields();
    fields.titleText.reset();
    fields.titleKey = QStringLiteral("account_manage_title");
    return fields;
}

} // namespace

AccountManagePage::AccountManagePage(QWidget* parent) : PageScaffold(manageFields(), parent) {
    setObjectName(QStringLiteral("accountManagePage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("accountManageColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = buildColumnLayout(column, 16, QMargins(20, 8, 20, 24));
    email_ = new EmailChangeCard(column);
    phone_ = new PhoneChangeCard(column);
    password_ = new PasswordChangeCard(column);
    layout->addWidget(email_);
    layout->addWidget(phone_);
    layout->addWidget(password_);
    layout->addStretch(1);
    setFormColumn(this, column);

    connect(userModelOf(this), &UserModel::changed, this, [this] { checkSignedIn(); });
    // The signal reports only later changes, so the state at opening needs a check of its own.
    checkSignedIn();
}

void AccountManagePage::checkSignedIn() {
    if (asking_ || userModelOf(this)->isSignedIn())
        return;
    // Set before the timer, so that another change arriving before the dialog opens does not queue
    // a second one.
    asking_ = true;
    // The zero delay lets the constructor return before the dialog opens. The timer is bound to
    // the page and is dropped with it.
    QTimer::singleShot(0, this,
                       [this] { detach(askForAccount(QPointer<AccountManagePage>(this))); });
}

// Static with a guarded pointer because the page may be gone when the dialog ends, in which case
// the flag is left untouched. The sign-in state is read again since it can change before the timer
// fires.
QCoro::Task<> AccountManagePage::askForAccount(QPointer<AccountManagePage> self) {
    if (!userModelOf(self)->isSignedIn())
        co_await showAccountRequiredSheet(self, true);
    if (self)
        self->asking_ = false;
}

} // namespace tesk
