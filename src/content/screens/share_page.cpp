/*
 * Runs the share page: the referral card with its QR code, the points balance with the plans to
 * redeem points for, the rules, and the way to the history. The constructor builds the fixed
 * widgets and connects the models; after that dependencyChanged() copies the user's state into
 * members on each user change, requests the point plans when they are stale, and refreshes both
 * cards. showPlans() also runs when the store or the language changes. The share and redeem
 * buttons work from the copied members, such as signedIn_ and points_, not from the user model
 * itself.
 */
#include "content/screens/share_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/user_model.h"
#include "api/remote_content.h"
#include "content/clipboard_attribution.h"
#include "content/screens/share_actions_dialog.h"
#include "content/screens/share_cards.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "store/plan.h"
#include "store/plan_texts.h"
#include "store/screens/points_action.h"
#include "store/store_model.h"
#include "store/user_rewards.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/home_content.h"
#include "ui/navigation.h"
#include "ui/outlined_card.h"
#include "ui/retranslation.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tesk {
namespace {

constexpr std::chrono::milliseconds kPlansInterval = std::chrono::seconds(60);

StyledButton* bigButton(const char* name, const char* key, QWidget* parent) {
    ButtonStyle style = primaryButtonStyle(currentBrandTheme());
    style.fontPixelSize = 20;
    style.boldLabel = true;
    auto* button = new StyledButton(QString(), style, parent);
    button->setObjectName(QLatin1String(name));
    showTranslation(button, QLatin1String(key));
    return button;
}

} // namespace

SharePage::SharePage(QWidget* parent)
    : PageScaffold(
          scrollingPageFields(QStringLiteral("shareScroll"), QStringLiteral("share_title")),
          parent),
      store_(registry().get<StoreModel>().get()), redeem_(new PointsRedeemAction(this)) {
    setObjectName(QStringLiteral("sharePage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("shareColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 10, 20, 30);
    layout->setSpacing(20);
    setScrollingColumn(column);

    const QColor text = currentBrandTheme().textColour();
    QLabel* header = shareLabel(QStringLiteral("shareHeader"), 18, true, text, column);
    header->setAlignment(Qt::AlignHCenter);
    showTranslation(header, QStringLiteral("share_header"));
    layout->addWidget(header);

    OutlinedCard* referral = buildShareCard(QStringLiteral("referralCard"), column);
    // The cast relies on buildShareCard() giving its card a QVBoxLayout.
    referralLayout_ = static_cast<QVBoxLayout*>(referral->layout());
    shareButton_ = bigButton("shareButton", "share_button", referral);
    referralLayout_->addWidget(shareButton_);
    layout->addWidget(referral);

    OutlinedCard* pointsCard = buildShareCard(QStringLiteral("pointsCard"), column);
    auto* pointsLayout = static_cast<QVBoxLayout*>(pointsCard->layout());
    const QColor cardText = currentBrandTheme().textColour();
    QLabel* balance =
        shareLabel(QStringLiteral("pointsBalanceHeader"), 22, true, cardText, pointsCard);
    showTranslation(balance, QStringLiteral("balance_point"));
    pointsLayout->addWidget(balance);
    pointsLabel_ = shareLabel(QStringLiteral("pointsBalance"), 40, true, cardText, pointsCard);
    pointsLayout->addWidget(pointsLabel_);
    // The plan rows get a layout of their own, so showPlans() can append them and they still stand
    // above the redeem button.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(4);
    pointsLayout->addLayout(rowsLayout_);
    redeemButton_ = bigButton("redeemPointsButton", "redeem_pass", pointsCard);
    pointsLayout->addWidget(redeemButton_);
    layout->addWidget(pointsCard);

    layout->addWidget(buildReferralRulesCard(column));
    historyButton_ = bigButton("pointsHistoryButton", "history_button", column);
    layout->addWidget(historyButton_);
    layout->addStretch(1);

    connect(shareButton_, &StyledButton::clicked, this, &SharePage::onSharePressed);
    connect(redeemButton_, &StyledButton::clicked, this, [this] { detach(onRedeemPressed()); });
    connect(historyButton_, &StyledButton::clicked, this,
            [this] { navigateTo(QStringLiteral("shareHistory"), this); });
    connect(redeem_, &PointsRedeemAction::busyChanged, this,
            [this](bool busy) { redeemButton_->setEnabled(!busy); });
    if (UserModel* users = userModelOf())
        connect(users, &UserModel::changed, this, &SharePage::dependencyChanged);
    if (store_)
        connect(store_, &StoreModel::changed, this, &SharePage::showPlans);
    // The plans' names follow the language.
    showTranslated(pointsCard, [this] { showPlans(); });
    // Comes last because it writes to the labels, layouts and buttons made above.
    dependencyChanged();
}

SharePage::~SharePage() = default;

// A stored "0" counts as no code: showReferral() then builds no capture, and the share dialog gets
// no code to copy.
std::optional<QString> SharePage::referralCode() const {
    return code_ == QLatin1String("0") ? std::nullopt : code_;
}

bool SharePage::busy() const {
    return redeem_->busy();
}

void SharePage::dependencyChanged() {
    UserModel* users = userModelOf();
    const std::optional<User> user = users ? users->user() : std::nullopt;
    signedIn_ = users && users->isSignedIn();
    const std::optional<QString> code = signedIn_ && user ? user->uid : std::nullopt;
    userType_ = user ? user->type.value_or(QStringLiteral("free")) : QStringLiteral("free");
    points_ = user ? user->point : 0;

    // Both checks compare with the previous code, so they come before code_ is replaced. Going
    // from account A to account B marks the plans stale and sets the maximum age to 0; signing out
    // marks them stale but leaves the interval as it was.
    if (code != code_)
        plansStale_ = true;
    // Another account's plans may differ: its first load does not take the cached ones.
    if (code_ != QLatin1String("0") && code_ != code && code)
        plansInterval_ = std::chrono::milliseconds(0);
    code_ = code;
    // While the point category is already loading, the stale mark and the interval stay, and the
    // next run of this method tries again. Once a load is started the interval goes back to 60
    // seconds.
    if (plansStale_ && store_ && !store_->loadingCategory(QStringLiteral("point"))) {
        PlansLoad load;
        load.category = QStringLiteral("point");
        load.token = user ? user->token : QString();
        load.maxAge = plansInterval_;
        detach(store_->loadPlans(std::move(load)));
        plansStale_ = false;
        plansInterval_ = kPlansInterval;
    }

    pointsLabel_->setText(QString::number(points_));
    showReferral();
    showPlans();
    if (auto content = registry().get<HomeContent>())
        content->showTourForPage(QStringLiteral("share"));
}

void SharePage::showReferral() {
    const std::optional<QString> code = referralCode();
    const QString link = referralLink(code);
    // An unchanged code and link keep the present widget, so an open share dialog still has its
    // capture to save. Otherwise the widget is deleted and its replacement goes in at index 0,
    // above the share button.
    if (shownCode_ && *shownCode_ == code && shownLink_ == link)
        return;
    shownCode_ = code;
    shownLink_ = link;
    delete capture_;
    capture_ = nullptr;
    if (!code)
        return;
    capture_ = new ReferralCapture(link, *code);
    referralLayout_->insertWidget(0, capture_);
}

void SharePage::showPlans() {
    const QList<Plan> plans = store_ ? store_->pointPlans() : QList<Plan>();
    QList<ShownPointPlan> shown;
    for (const Plan& plan : plans)
        shown.push_back(
            {plan.id.value_or(QString()), planDisplayName(plan), pointPlanShownPoints(plan)});
    // A plan picked from an earlier list that is gone gives way to the first of the new one.
    const auto listed = [&shown](const QString& id) {
        return std::any_of(shown.cbegin(), shown.cend(),
                           [&id](const ShownPointPlan& plan) { return plan.id == id; });
    };
    // An empty list leaves the choice alone: if B was picked and the list empties for a while, B
    // is still picked when it returns. If a new list lacks B, its first plan takes over.
    if (!shown.isEmpty() && (!selectedPlan_ || !listed(*selectedPlan_)))
        selectedPlan_ = shown.first().id;
    // The store changes for every category it loads: rows that would read the same stay, so
    // the row holding the keyboard focus keeps it.
    if (shown != shownRows_) {
        shownRows_ = shown;
        qDeleteAll(rows_);
        rows_.clear();
        for (const ShownPointPlan& plan : shown) {
            auto* row = new PointPlanRow(plan.id, plan.name, plan.points);
            // The row is the sender, so the connection ends with it and the captured pointer is
            // not used after qDeleteAll().
            connect(row, &PointPlanRow::clicked, this, [this, row] { pickPlan(row->planId()); });
            rowsLayout_->addWidget(row);
            rows_.push_back(row);
        }
    }
    showPickedPlan();
    // The selection can outlast the rows, so a chosen plan alone is not enough to show the button.
    redeemButton_->setVisible(!rows_.isEmpty() && selectedPlan_.has_value());
}

// Only moves the mark. Rebuilding the rows from here would delete the row whose clicked signal is
// still being delivered.
void SharePage::pickPlan(const QString& id) {
    selectedPlan_ = id;
    showPickedPlan();
}

void SharePage::showPickedPlan() {
    // A selection without a value equals no id, so no row is marked then.
    for (PointPlanRow* row : std::as_const(rows_))
        row->setPicked(row->planId() == selectedPlan_);
}

void SharePage::onSharePressed() {
    if (!signedIn_) {
        detach(showAccountRequiredSheet(this));
        return;
    }
    ShareActionsFields fields;
    fields.code = referralCode();
    fields.link = shownLink_;
    fields.qrLink = shownLink_;
    // The dialog gets the widget itself, not a picture of it, and reads it when a save starts.
    // Without a referral code it is null.
    fields.capture = capture_;
    openDialog(new ShareActionsDialog(std::move(fields)));
}

QCoro::Task<> SharePage::onRedeemPressed() {
    // Stands ahead of the checks, so it also runs for a press that ends early.
    if (auto content = registry().get<RemoteContent>())
        content->showAdForSlot(QStringLiteral("redeem_point"));
    if (points_ < 1)
        co_return;
    if (!signedIn_) {
        detach(showAccountRequiredSheet(this));
        co_return;
    }
    // The page can be destroyed while the dialog waits for its answer. After that wait only self
    // is used, and it is tested first.
    QPointer<SharePage> self(this);
    ConfirmDialogFields fields;
    fields.title = translate(QStringLiteral("redeem_confirmation_title"));
    fields.showCancel = true;
    fields.retranslateTexts = [](ConfirmDialogFields& texts) {
        texts.title = translate(QStringLiteral("redeem_confirmation_title"));
    };
    // The body text is added when holdsExtendablePlan() accepts the user's type, which is "free"
    // if none is known; otherwise the title stands alone.
    if (holdsExtendablePlan(userType_)) {
        QLabel* body = shareLabel(QStringLiteral("redeemConfirmationBody"), 16, false, Qt::black);
        body->setAlignment(Qt::AlignHCenter);
        showTranslation(body, QStringLiteral("redeem_confirmation_msg"));
        fields.content = {body};
    }
    auto* dialog = new ConfirmDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("redeemConfirmationDialog"));
    const DialogResult answer = co_await showDialog(dialog);
    if (!self || !isConfirmed(answer))
        co_return;
    // The choice is read here rather than before the dialog, so it reflects any change showPlans()
    // made in the meantime.
    co_await self->redeem_->redeemPointsForPlan(self->selectedPlan_.value_or(QString()));
}

} // namespace tesk
