/*
 * Builds the account page and keeps it in step with the user model: readUser() runs at
 * construction and on each change signal, derives the name and tier strings, then refreshes the
 * labels and badge. With nobody signed in, it queues the account-required sheet. Deletion is a
 * chain: confirmDeletion() awaits the typed confirmation, runAccountDeletion() turns away a second
 * run, and deleteTheAccount() makes the request and then reports the outcome. These coroutines are
 * static and hold a QPointer, because the page may be destroyed while they wait; after a wait they
 * check it before touching the page.
 */
#include "account/screens/my_account_page.h"

#include "account/account_deletion.h"
#include "account/input_validators.h"
#include "account/screens/account_plan_views.h"
#include "account/screens/account_required_sheet.h"
#include "account/screens/failure_to_show.h"
#include "account/user_model.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/html_tags.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/update_info.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/home_content.h"
#include "ui/html_content_view.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tesk {
namespace {

constexpr int kBadgeSize = 28;
const QColor kVipOrange = QColor::fromRgba(0xFFF6814C);
const QColor kConfirmGrey = QColor::fromRgba(0xFF9E9E9E);

// Leaves only a translation key as the title, with no literal text beside it.
PageScaffoldFields accountFields() {
    PageScaffoldFields fields = formScaffoldFields();
    fields.titleText.reset();
    fields.titleKey = QStringLiteral("my_account_title");
    return fields;
}

QFont pixelFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The badge of a tier: its picture of the brand, the tier's icon while the picture is missing.
AsyncAssetImage* buildTierBadge(UserTier tier) {
    // Free is the starting point, so a tier that matches neither branch keeps the free picture and
    // icon. Regular changes the picture and icon but keeps the accent colour.
    QString picture = QStringLiteral("free_badge.png");
    char32_t icon = icons::kBadgeFree;
    QColor colour = currentBrandTheme().accent();
    if (tier == UserTier::Vip) {
        picture = QStringLiteral("vip_badge.png");
        icon = icons::kBadgeVip;
        colour = kVipOrange;
    } else if (tier == UserTier::Regular) {
        picture = QStringLiteral("regular_badge.png");
        icon = icons::kBadgeRegular;
    }
    AsyncAssetImageOptions options;
    options.width = kBadgeSize;
    options.height = kBadgeSize;
    options.fallback = new MaterialIconView(icon, kBadgeSize, colour);
    options.fallback->setObjectName(QStringLiteral("tierBadgeIcon"));
    // The path is put together from the brand's folder word and the picture: a folder word of
    // "dark" and the Vip tier give assets/images/themes/dark/vip_badge.png, which then goes
    // through the alias lookup.
    auto* badge = buildAsyncAssetImage(
        resolveAliasedAssetPath(QStringLiteral("assets/images/themes/") +
                                currentBrandTheme().folderWord() + u'/' + picture),
        options);
    badge->setObjectName(QStringLiteral("tierBadge"));
    badge->setFixedSize(kBadgeSize, kBadgeSize);
    return badge;
}

// A text of the confirmation: HTML when it holds markup, else plain.
QWidget* buildDeletionText(const QString& text, int pixels, bool bold, Qt::Alignment alignment) {
    if (containsHtmlTags(text)) {
        HtmlTextStyle body;
        body.fontPixelSize = pixels;
        body.lineHeight = 1.38;
        body.colour = Qt::black;
        body.alignment = alignment;
        auto* view = new HtmlContentView(text, {{QStringLiteral("body"), body}});
        // The body style above sets no weight, so bold reaches the view through its font. The text
        // is set again once the font has changed.
        view->setFont(pixelFont(view->font(), pixels, bold));
        view->setHtmlText(text);
        return view;
    }
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setFont(pixelFont(label->font(), pixels, bold));
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

// The dialog's content is a list of widgets, which cannot hold layout spacing, so an empty widget
// of fixed height stands in for it.
QWidget* buildGap(int height) {
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

// Applied to both the typed text and the expected phrase, so case and outer spaces do not matter:
// " Delete " and "DELETE" both become "delete". Spaces inside the text still count.
QString normalisedConfirmation(const QString& text) {
    return text.trimmed().toLower();
}

QCoro::Task<> showDeletedDialog() {
    return showFormSuccess(
        "accountDeletedDialog",
        [](MessageDialogFields& texts) {
            texts.title = translate(QStringLiteral("acc_deletion_success_title"));
        },
        buildSuccessIcon());
}

// A silent update check that the deletion held up runs now.
void resumePendingUpdateCheck() {
    if (!isUpdating())
        return;
    // The flag is cleared even when no UpdateCheck is registered, so a later call does not take
    // the same check as still pending.
    setUpdating(false);
    if (auto check = registry().get<UpdateCheck>())
        detach(check->checkForUpdate(false, false));
}

} // namespace

MyAccountPage::MyAccountPage(QWidget* parent) : PageScaffold(accountFields(), parent) {
    setObjectName(QStringLiteral("myAccountPage"));
    // Read once per page: a switch that changes later has no effect until the page is built again.
    deletionAllowed_ = isRemoteStatusOn("acc_deletion_status");
    const BrandTheme& brand = currentBrandTheme();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("myAccountColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = buildColumnLayout(column, 16, QMargins(20, 8, 20, 24));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    greeting_ = new QLabel(column);
    greeting_->setObjectName(QStringLiteral("accountGreeting"));
    greeting_->setWordWrap(true);
    greeting_->setFont(pixelFont(greeting_->font(), 18, true));
    greeting_->setStyleSheet(QStringLiteral("color: %1;").arg(formTextColour().name()));
    top->addWidget(greeting_, 1);

    const BrandPalette& palette = brand.palette();
    ButtonStyle editStyle =
        buildButtonStyle(brand, palette.accent, palette.textOnAccent, {palette.accent, 1.7},
                         {false, 0, 40}, palette.buttonShape, QMargins(14, 0, 14, 0));
    editStyle.boldLabel = true;
    edit_ = new StyledButton(QString(), editStyle, column);
    edit_->setObjectName(QStringLiteral("accountEditButton"));
    edit_->setIcon(materialIcon(icons::kManageAccounts, 20, palette.textOnAccent));
    edit_->setIconSize(QSize(20, 20));
    showTranslation(edit_, QStringLiteral("account_edit"));
    connect(edit_, &StyledButton::clicked, this,
            [] { navigateTo(QStringLiteral("accountManage"), navigatorContext()); });
    top->addWidget(edit_, 0, Qt::AlignVCenter);
    layout->addLayout(top);

    auto* tier = new QHBoxLayout;
    tier->setSpacing(8);
    // The slot has the size of a badge and stays in the row, so the label beside it does not move
    // when showTier() deletes one badge and puts in another.
    badgeSlot_ = new QWidget(column);
    badgeSlot_->setFixedSize(kBadgeSize, kBadgeSize);
    auto* slotLayout = new QVBoxLayout(badgeSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    tier->addWidget(badgeSlot_);
    tierLabel_ = new QLabel(column);
    tierLabel_->setObjectName(QStringLiteral("tierLabel"));
    tierLabel_->setFont(pixelFont(tierLabel_->font(), 16, true));
    tierLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(formTextColour().name()));
    // showTexts() writes the greeting as well as this label, so one registration serves both. Both
    // labels must exist before this line, since the callback uses them without a null check.
    showTranslated(tierLabel_, [this] { showTexts(); });
    tier->addWidget(tierLabel_, 1);
    layout->addLayout(tier);

    // The plan views are optional twice over: the service may not be registered, and either view
    // may be null. In both cases the column simply goes on without them.
    if (auto plans = registry().get<AccountPlanViews>()) {
        for (QWidget* view : {plans->buildAccountPlanCard(), plans->buildPlansList()}) {
            if (view)
                layout->addWidget(view);
        }
    }
    // Takes up the spare height, which keeps the delete button at the bottom of the column.
    layout->addStretch(1);

    if (deletionAllowed_) {
        ButtonStyle deleteStyle =
            buildButtonStyle(brand, failureRed(), Qt::white, {failureRed(), 1.7},
                             MinimumButtonSize::fullWidthBy(50), palette.buttonShape);
        deleteStyle.boldLabel = true;
        deleteStyle.fontPixelSize = 16;
        deleteStyle.border = {Qt::transparent, 1};
        delete_ = new StyledButton(QString(), deleteStyle, column);
        delete_->setObjectName(QStringLiteral("deleteAccountButton"));
        showTranslation(delete_, QStringLiteral("delete_account"));
        connect(delete_, &StyledButton::clicked, this, [this] { confirmAccountDeletion(); });
        layout->addWidget(delete_);
    }
    setFormColumn(this, column);

    connect(userModelOf(this), &UserModel::changed, this, [this] { readUser(); });
    // The signal reports only later changes, so the first read is made by hand. It comes last
    // because readUser() writes to the labels and the badge slot built above.
    readUser();
}

void MyAccountPage::readUser() {
    UserModel* model = userModelOf(this);
    const std::optional<User>& user = model->user();
    const QString freeType = userTierText(UserTier::Free);
    // A missing user and a user without a type both count as free, so accessType_ has a tier text
    // to build on in either case.
    accessType_ = user ? user->type.value_or(freeType) : freeType;
    displayName_ = user ? user->name.value_or(QString()) : QString();
    if (isPhoneNumber(displayName_))
        displayName_ = normalizePhoneDigits(displayName_);
    // Both calls work from accessType_ and displayName_, so these must be final by now, including
    // the phone number's clean-up.
    showTexts();
    showTier();

    if (model->isSignedIn()) {
        if (auto content = registry().get<HomeContent>())
            content->showTourForPage(QStringLiteral("account"));
        return;
    }
    // A deletion signs the user out on purpose; its own dialogs say what happened.
    if (asking_ || deleting_ || deleted_)
        return;
    // Set before the timer fires, so further model changes in the meantime do not queue a second
    // sheet.
    asking_ = true;
    // The zero timer waits for the event loop, as readUser() also runs inside the constructor,
    // before the page can be shown. With the page as context, the call is dropped if the page is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { detach(askForAccount(QPointer<MyAccountPage>(this))); });
}

void MyAccountPage::showTexts() {
    greeting_->setText(translate(QStringLiteral("user_greeting"), std::nullopt,
                                 {{QStringLiteral("username"), displayName_}}));
    // The key comes from the raw type: "vip" looks up "vip_user". A type that showTier() does not
    // take for a paid tier still gets its own text here, next to the free badge.
    tierLabel_->setText(translate(accessType_ + QStringLiteral("_user")));
}

void MyAccountPage::showTier() {
    // Any tier but the paid ones shows the free badge.
    const std::optional<UserTier> access = parseUserTier(accessType_);
    // Comparing an empty optional with a tier gives false, so access is dereferenced only when it
    // holds a value.
    const UserTier tier =
        access == UserTier::Vip || access == UserTier::Regular ? *access : UserTier::Free;
    // shownTier_ starts as Free, so without the test of badge_ a free user would never get a first
    // badge.
    if (badge_ && tier == shownTier_)
        return;
    shownTier_ = tier;
    // Deleting a widget also takes it out of its parent and layout, so the slot never holds two
    // badges. On the first run the pointer is null and the delete does nothing.
    delete badge_;
    badge_ = buildTierBadge(tier);
    badge_->setParent(badgeSlot_);
    badgeSlot_->layout()->addWidget(badge_);
}

QCoro::Task<> MyAccountPage::askForAccount(QPointer<MyAccountPage> self) {
    // Asked again because the user may have signed in between the queueing and this call. The
    // sheet is then skipped, but asking_ is still cleared below.
    if (!userModelOf(self)->isSignedIn())
        co_await showAccountRequiredSheet(self, true);
    if (self)
        self->asking_ = false;
}

void MyAccountPage::setDeleting(bool deleting) {
    // Must change before the readUser() call below, which would otherwise still see a running
    // deletion and not ask for an account.
    deleting_ = deleting;
    if (delete_)
        delete_->setEnabled(!deleting);
    // A sign-out that came while the deletion ran is followed now.
    if (!deleting)
        readUser();
}

void MyAccountPage::confirmAccountDeletion() {
    detach(confirmDeletion(QPointer<MyAccountPage>(this)));
}

void MyAccountPage::runAccountDeletion() {
    // A QCoro task starts running as soon as it is called, so deleteTheAccount() has set deleting_
    // before the call below returns, and a second press stops here.
    if (deleting_)
        return;
    detach(deleteTheAccount(QPointer<MyAccountPage>(this)));
}

ConfirmDialog* MyAccountPage::buildConfirmationDialog() {
    const QString message = translate(QStringLiteral("acc_deletion_msg"), QString());
    const QString instruction =
        translate(QStringLiteral("confirm_delete_account_instruction"), QString());
    QList<QWidget*> content;
    // An empty translation leaves out its text, while the gaps stay.
    if (!message.isEmpty())
        content << buildDeletionText(message, 16, true, Qt::AlignHCenter);
    content << buildGap(10);
    if (!instruction.isEmpty())
        content << buildDeletionText(instruction, 14, false, Qt::AlignLeft);
    content << buildGap(10);

    auto* field = new QLineEdit(confirmationText_);
    field->setObjectName(QStringLiteral("deletionConfirmationField"));
    field->setFixedHeight(44);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: 1px "
                                        "solid black; border-radius: 4px; padding: 0 10px; "
                                        "font-size: 16px; }"));
    content << field << buildGap(5);
    auto* error = new QLabel;
    error->setObjectName(QStringLiteral("deletionConfirmationError"));
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignLeft);
    error->setFont(pixelFont(error->font(), 14, false));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(failureRed().name()));
    showTranslation(error, QStringLiteral("confirm_delete_account_error_msg"));
    content << error;

    ConfirmDialogFields fields;
    fields.content = content;
    fields.showCancel = true;
    QPointer<MyAccountPage> self(this);
    // The predicate reads the page's flag whenever it is asked, so it follows the typing. If the
    // page is gone, it refuses the confirmation.
    fields.confirmPredicate = [self] { return self && self->confirmationMatches_; };
    setTranslatedTexts(fields, [](ConfirmDialogFields& texts) {
        texts.title = translate(QStringLiteral("acc_deletion_title"));
        texts.confirmLabel = translate(QStringLiteral("delete"));
    });
    auto* dialog = new ConfirmDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("accountDeletionDialog"));
    // The dialog is the context, so the connection ends with it; the page may go earlier, hence
    // the check of self.
    connect(field, &QLineEdit::textChanged, dialog, [self, dialog, error](const QString& text) {
        if (self)
            self->confirmationEdited(dialog, error, text);
    });
    // The field was filled before the connection existed, so no signal has arrived for that text.
    // This call sets the match flag, the error and the button colour for it.
    confirmationEdited(dialog, error, confirmationText_);
    // The dialog is not on show yet, so the focus is set from the event loop.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}

void MyAccountPage::confirmationEdited(ConfirmDialog* dialog, QLabel* error, const QString& text) {
    confirmationText_ = text;
    confirmationMatches_ =
        normalisedConfirmation(text) ==
        normalisedConfirmation(translate(QStringLiteral("confirm_delete_account")));
    // An empty field is not treated as a mistake: the button is grey, but the error appears only
    // once something wrong is typed.
    error->setVisible(!text.isEmpty() && !confirmationMatches_);
    ButtonStyle style = dialog->confirmButton()->buttonStyle();
    // The colour is only a sign; the predicate given to the dialog is what holds back the
    // confirmation.
    style.foreground = confirmationMatches_ ? failureRed() : kConfirmGrey;
    style.focusedForeground = style.foreground;
    dialog->confirmButton()->setButtonStyle(style);
    // Showing or hiding the error changes the height the content needs, so the layout is told to
    // ask for it again.
    dialog->updateGeometry();
}

QCoro::Task<> MyAccountPage::confirmDeletion(QPointer<MyAccountPage> self) {
    const DialogResult result = co_await showDialog(self->buildConfirmationDialog());
    const bool confirmed = isConfirmed(result);
    // Both answers are logged, a cancelled dialog as false, and also when the page has gone by
    // then. Only the deletion itself needs the page.
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(QStringLiteral("account_deletion_confirm"),
                                   Json{{"value", confirmed}}));
    if (confirmed && self)
        self->runAccountDeletion();
}

QCoro::Task<> MyAccountPage::deleteTheAccount(QPointer<MyAccountPage> self) {
    self->setDeleting(true);
    // The two flags carry the outcome out of the inner block, whose end closes the progress dialog
    // before a result dialog opens. If both stay false, the error was one that failureToShow()
    // gave nothing to show for.
    auto failed = std::make_shared<bool>(false);
    auto deleted = std::make_shared<bool>(false);
    {
        // Ends the busy state on every way out, also when the error handler signs the user out
        // and neither step below runs.
        BusyGuard busy([self, progress = showProgressDialog()]() mutable {
            // The progress dialog closes first, because setDeleting(false) reads the user again
            // and may queue the account-required sheet.
            progress.close();
            if (self)
                self->setDeleting(false);
        });
        try {
            QCoro::Task<> deletion = deleteAccount(userModelOf(self));
            co_await std::move(deletion);
            *deleted = true;
            // Set inside the block, before the guard ends: its setDeleting(false) calls
            // readUser(), which would otherwise take the sign-out for a reason to ask for an
            // account.
            if (self)
                self->deleted_ = true;
        } catch (...) {
            *failed = failureToShow(std::current_exception()) != nullptr;
        }
    }
    if (*failed) {
        // The service's own reason stays out of the dialog.
        if (self)
            co_await showFormFailure(QStringLiteral("acc_deletion_error_title"),
                                     translate(QStringLiteral("acc_deletion_error_msg")));
        co_return;
    }
    if (!*deleted)
        co_return;
    // From here on the page is not used, so these steps run even if it was destroyed. Navigation
    // waits until the dialog has been closed, and the held-up update check starts last.
    co_await showDeletedDialog();
    navigateTo(QStringLiteral("home"), navigatorContext());
    resumePendingUpdateCheck();
}

} // namespace tesk
