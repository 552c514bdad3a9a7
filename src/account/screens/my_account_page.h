#pragma once

#include "account/user_tier.h"
#include "ui/page_scaffold.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

class QLabel;

namespace tesk {

class ConfirmDialog;
class StyledButton;

// The signed-in user's home for the account: the greeting, the way to the account-manage
// screen, the plan tier, the store's plan card and plan list, and, while the service allows it,
// the deletion of the account behind a typed confirmation. A user who is not signed in gets the
// account-required dialog in place of the page.
class MyAccountPage : public PageScaffold {
    Q_OBJECT
public:
    explicit MyAccountPage(QWidget* parent = nullptr);

    QString displayName() const { return displayName_; }
    QString accessType() const { return accessType_; }
    bool deletionAllowed() const { return deletionAllowed_; }
    bool deleting() const { return deleting_; }
    bool confirmationMatches() const { return confirmationMatches_; }
    QString confirmationText() const { return confirmationText_; }

    QLabel* greetingLabel() const { return greeting_; }
    StyledButton* editButton() const { return edit_; }
    QWidget* tierBadge() const { return badge_; }
    QLabel* tierLabel() const { return tierLabel_; }
    // None while deletion is not allowed.
    StyledButton* deleteButton() const { return delete_; }

    // Opens the typed confirmation; once confirmed, the account is deleted.
    void confirmAccountDeletion();
    // Deletes the account; nothing while a deletion runs.
    void runAccountDeletion();

private:
    // Reads the user model again (at the start and at every change).
    void readUser();
    void showTexts();
    void showTier();
    void setDeleting(bool deleting);
    // The typed text was edited in the open confirmation dialog.
    void confirmationEdited(ConfirmDialog* dialog, QLabel* error, const QString& text);
    ConfirmDialog* buildConfirmationDialog();

    static QCoro::Task<> askForAccount(QPointer<MyAccountPage> self);
    static QCoro::Task<> confirmDeletion(QPointer<MyAccountPage> self);
    static QCoro::Task<> deleteTheAccount(QPointer<MyAccountPage> self);

    QString displayName_;
    QString accessType_ = userTierText(UserTier::Free);
    bool deletionAllowed_ = false;
    bool deleting_ = false;
    // The service confirmed the deletion: the sign-out that follows is no reason to ask for an
    // account.
    bool deleted_ = false;
    // Kept while the page lives, so a confirmation opened again shows what was typed before.
    QString confirmationText_;
    bool confirmationMatches_ = false;
    // One account-required dialog at a time, however often the model changes.
    bool asking_ = false;
    // The tier of the badge on show; it counts only while there is a badge.
    UserTier shownTier_ = UserTier::Free;

    QLabel* greeting_ = nullptr;
    StyledButton* edit_ = nullptr;
    QWidget* badgeSlot_ = nullptr;
    QWidget* badge_ = nullptr;
    QLabel* tierLabel_ = nullptr;
    StyledButton* delete_ = nullptr;
};

} // namespace tesk
