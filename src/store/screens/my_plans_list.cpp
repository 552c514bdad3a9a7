/*
 * Turns the access model's orders into rows and carries out a switch from one order to another.
 * Changes of the user, the accesses, the brand theme or the language end in showRows, which
 * discards the rows and builds new ones around activeOid_ and pendingOid_. A press on a row's mark
 * goes through chosen to confirmPlanSwitch, then askToSwitch, switchToSelectedPlan and runSwitch,
 * while asking_ and isSwitching_ keep a second round out. The two coroutines are static and hold
 * the list through a QPointer, because it can be deleted while they wait.
 */
#include "store/screens/my_plans_list.h"

#include "account/user_model.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/error_message.h"
#include "core/flags.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "store/access_model.h"
#include "store/screens/store_failure_dialog.h"
#include "store/user_rewards.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr qint64 kSecondsPerDay = 86400;

QFont pixelFont(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* rowText(const QString& text, int pixels, bool bold, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(label->font(), pixels, bold));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Gives whole days and marks a remainder with a plus: 90000 seconds become 1 and "+", while 172800
// become 2 with no plus.
QString daysText(qint64 seconds) {
    return translateFirst(
        {QStringLiteral("plan_switch_days_remain_plus"), QStringLiteral("plan_switch_days_remain")},
        std::nullopt,
        {{QStringLiteral("days"), QString::number(seconds / kSecondsPerDay)},
         {QStringLiteral("day_unit"), translate(QStringLiteral("day_unit"))},
         {QStringLiteral("day_plus"),
          seconds % kSecondsPerDay != 0 ? QStringLiteral("+") : QString()}});
}

QString devicesText(qint64 link) {
    // Only exactly 1 takes the singular text; 0 takes the plural one.
    return translate(link == 1 ? QStringLiteral("plan_device")
                               : QStringLiteral("plan_device_plural"),
                     std::nullopt, {{QStringLiteral("count"), QString::number(link)}});
}

bool upgradeOffered(const Order& order) {
    // The order must belong to this app, and the review switch overrules the remote upgrade
    // setting, which counts as "on" when absent.
    return order.app == appGlobals().appWord() && !remoteConfigState().appReviewSwitch &&
           parseFlag(remoteConfigValue("plan_upgrade_status").value_or(QStringLiteral("on")));
}

StyledButton* buildUpgradeButton(const QString& oid, QWidget* parent) {
    const BrandTheme& brand = currentBrandTheme();
    const BrandPalette& palette = brand.palette();
    ButtonStyle style = buildButtonStyle(
        brand, palette.accent, palette.textOnAccent, {palette.accent, 1.7}, {false, 85, 0},
        brand.isSecondBrand() ? ButtonShape::rounded(8) : ButtonShape::stadium(),
        QMargins(12, 6, 12, 6));
    style.boldLabel = true;
    style.fontPixelSize = 12;
    auto* button = new StyledButton(QString(), style, parent);
    button->setObjectName(QStringLiteral("planUpgradeButton"));
    showTranslated(button, [button] {
        button->setText(
            translateFirst({QStringLiteral("plan_upgrade_navigate_button"),
                            QStringLiteral("plan_upgrade_button"), QStringLiteral("upgrade")}));
    });
    QObject::connect(button, &StyledButton::clicked, button, [oid] {
        NavigateOptions options;
        options.routeParams = QVariantMap{{QStringLiteral("oid"), oid}};
        navigateTo(QStringLiteral("planUpgrade"), navigatorContext(), options);
    });
    return button;
}

// A token value that is not an array counts as no devices, and then no order with a link of 0 or
// more triggers the fewer-devices notice in confirmPlanSwitch.
qint64 deviceTokenCount(const User& user) {
    return user.tokens.is_array() ? qint64(user.tokens.size()) : 0;
}

} // namespace

// --- PlanRadio -----------------------------------------------------------------------------------

PlanRadio::PlanRadio(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("planRadio"));
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
}

void PlanRadio::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void PlanRadio::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted 24 x 24 size the ring is 18 across and its 2-pixel stroke stays inside the
    // widget. The dot is inset by 4 more, so it is 10 across and leaves a gap of 3 to the stroke.
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    painter.setPen(QPen(colour_, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(ring.adjusted(4, 4, -4, -4));
    }
}

// --- PlanRow -------------------------------------------------------------------------------------

PlanRow::PlanRow(const Order& order, Kind kind, bool selected, QWidget* parent)
    : QWidget(parent), order_(order), kind_(kind), radio_(new PlanRadio(this)) {
    setObjectName(QStringLiteral("planRow"));
    const BrandTheme& brand = currentBrandTheme();
    const QColor colour = kind == Kind::Active    ? brand.accent()
                          : kind == Kind::UsedUp  ? failureRed()
                          : brand.isSecondBrand() ? QColor(Qt::black)
                                                  : QColor(Qt::white);
    // Differs from the row colour only for the usable others, whose date takes the form's text
    // colour.
    const QColor dateColour = kind == Kind::Other ? formTextColour() : colour;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(6);
    radio_->setColour(colour);
    radio_->setChecked(selected);
    // Only a usable order that is not the active one can be chosen; the active and the used-up
    // rows are locked.
    radio_->setLocked(kind != Kind::Other);
    if (radio_->locked())
        radio_->setCursor(Qt::ArrowCursor);
    row->addWidget(radio_, 0, Qt::AlignTop);

    // The usable others show their full length; the active one and the used-up ones what is left.
    const qint64 seconds = kind == Kind::Other ? order.time : order.secondsLeft(Clock::now());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = rowText(order.name, 14, true, colour, this);
    name_->setObjectName(QStringLiteral("planName"));
    days_ = rowText(daysText(seconds), 12, false, colour, this);
    days_->setObjectName(QStringLiteral("planDays"));
    devices_ = rowText(devicesText(order.link), 12, false, colour, this);
    devices_->setObjectName(QStringLiteral("planDevices"));
    texts->addWidget(name_);
    texts->addWidget(days_);
    texts->addWidget(devices_);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(5);
    payDate_ = rowText(order.paytime ? order.paytime->toString(QStringLiteral("yyyy/MM/dd"))
                                     : translate(QStringLiteral("not_applicable")),
                       14, true, dateColour, this);
    payDate_->setObjectName(QStringLiteral("planPayDate"));
    payDate_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    right->addWidget(payDate_);
    if (kind == Kind::Active && upgradeOffered(order)) {
        // The list makes a row Active only when its order has an oid, so the empty fallback is not
        // reached from there.
        upgrade_ = buildUpgradeButton(order.oid.value_or(QString()), this);
        right->addWidget(upgrade_, 0, Qt::AlignRight);
    }
    right->addStretch(1);
    row->addLayout(right, 1);

    // setLocked only stores a flag and the button goes on emitting clicked, so the lock has to be
    // enforced here.
    connect(radio_, &PlanRadio::clicked, this, [this] {
        if (!radio_->locked())
            emit chosen(order_.oid.value_or(QString()));
    });
}

// --- MyPlansList ---------------------------------------------------------------------------------

MyPlansList::MyPlansList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myPlansList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("myPlansTitle"));
    title_->setFont(pixelFont(title_->font(), 26, true));
    showTranslation(title_, QStringLiteral("my_plan"));
    column->addWidget(title_);
    column->addSpacing(6);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("myPlansProgress"));
    // An empty range makes Qt draw a busy bar without a percentage, as the loading time is not
    // known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 0, 10, 0);
    bar->addWidget(progress_);
    column->addLayout(bar);
    // As high as the progress bar and shown exactly when the bar is hidden, so the rows below do
    // not jump when loading starts or ends.
    gap_ = new QWidget(this);
    gap_->setFixedHeight(4);
    column->addWidget(gap_);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    for (const char* key : {"plan", "pay_time"}) {
        auto* label = new QLabel(this);
        label->setFont(pixelFont(label->font(), 16, true));
        showTranslation(label, QString::fromLatin1(key));
        headers_ << label;
        header->addWidget(label, 1);
    }
    // Lines the last heading up with the right-aligned payment dates in the rows.
    headers_.last()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(8);

    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    column->addLayout(rowsLayout_);

    // The refresh step comes first because it updates activeOid_, which showRows reads to pick the
    // active row.
    connect(userModelOf(this), &UserModel::changed, this, [this] {
        refreshPlanListOnSignIn();
        showRows();
    });
    if (auto accesses = registry().get<AccessModel>()) {
        connect(accesses.get(), &AccessModel::changed, this, [this] {
            refreshPlanListOnSignIn();
            showRows();
        });
    }
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, &MyPlansList::showRows);
    refreshPlanListOnSignIn();
    showRows();
}

MyPlansList::~MyPlansList() = default;

// An order without an oid matches nothing here, as an empty optional is unequal to every string.
PlanRow* MyPlansList::rowOf(const QString& oid) const {
    for (PlanRow* row : rows_)
        if (row->order().oid == oid)
            return row;
    return nullptr;
}

void MyPlansList::refreshPlanListOnSignIn() {
    UserModel* users = userModelOf(this);
    const bool signedIn = users->isSignedIn();
    // Only the step from signed out to signed in asks for a refresh. wasSignedIn_ starts false, so
    // a list created while signed in asks for one on its first look.
    if (signedIn && !wasSignedIn_)
        refreshPending_ = true;
    wasSignedIn_ = signedIn;
    const std::optional<User>& user = users->user();
    activeOid_ = user ? user->oid : std::nullopt;
    auto accesses = registry().get<AccessModel>();
    // Returning here leaves refreshPending_ set, so the request is not lost: the next change of
    // the user or the accesses tries again once both models are idle.
    if (!refreshPending_ || !signedIn || users->busy() || !accesses || accesses->isLoading())
        return;
    // Cleared before the calls start, so that a change signal raised by them cannot begin a second
    // refresh.
    refreshPending_ = false;
    // Taken before the refresh starts, so the accesses are loaded with the token in force at this
    // moment.
    const QString token = user ? user->token : QString();
    UserStatusOptions options;
    options.devices = true;
    // The answer can arrive after the list has been deleted; the QPointer is then null and the
    // answer is dropped.
    options.onDone = [self = QPointer<MyPlansList>(this)](const User& refreshed) {
        if (self)
            self->onPlanListUserRefreshed(refreshed);
    };
    detach(users->refreshUserStatus(std::move(options)));
    detach(users->loadAccesses(accesses.get(), token));
}

// Only records the values; the rows take them up at the next showRows.
void MyPlansList::onPlanListUserRefreshed(const User& user) {
    boundDeviceCount_ = deviceTokenCount(user);
    activeOid_ = user.oid;
}

void MyPlansList::showRows() {
    const BrandTheme& brand = currentBrandTheme();
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, brand.accent());
    title_->setPalette(titlePalette);
    for (QLabel* header : headers_) {
        QPalette palette = header->palette();
        palette.setColor(QPalette::WindowText, formTextColour());
        header->setPalette(palette);
    }

    auto accesses = registry().get<AccessModel>();
    const bool loading = accesses && accesses->isLoading();
    progress_->setVisible(loading);
    gap_->setVisible(!loading);

    // rows_ is emptied before the first deletion, so it never holds a deleted row. Deleting a
    // widget also takes it out of rowsLayout_.
    for (PlanRow* row : std::exchange(rows_, {}))
        delete row;
    if (!accesses)
        return;
    // While a switch runs, a redraw marks the order being switched to; otherwise the active one is
    // marked.
    const std::optional<QString> group = pendingOid_ ? pendingOid_ : activeOid_;
    const auto add = [&](const Order& order, PlanRow::Kind kind) {
        // An order without an oid becomes an empty string, which is unequal to an empty group, so
        // it is not marked when nothing is active.
        auto* row = new PlanRow(order, kind, order.oid.value_or(QString()) == group, this);
        connect(row, &PlanRow::chosen, this, &MyPlansList::confirmPlanSwitch);
        rowsLayout_->addWidget(row);
        rows_ << row;
    };
    for (const Order& order : accesses->enabledOrders())
        add(order,
            order.oid && order.oid == activeOid_ ? PlanRow::Kind::Active : PlanRow::Kind::Other);
    for (const Order& order : accesses->disabledOrders())
        add(order, PlanRow::Kind::UsedUp);
}

void MyPlansList::confirmPlanSwitch(const QString& oid) {
    if (isSwitching_ || asking_)
        return;
    PlanRow* row = rowOf(oid);
    // An order for 2 devices with 3 bound gives true and adds the notice to the question; 3
    // against 3 does not.
    const bool fewerDevices = row && row->order().link < boundDeviceCount_;
    // Set before the coroutine starts, because askToSwitch runs at once up to its first wait and
    // clears the flag itself when the answer is in.
    asking_ = true;
    detach(askToSwitch(QPointer<MyPlansList>(this), oid, fewerDevices));
}

// The parameters are taken by value, since they must outlive the caller while the dialog is open.
QCoro::Task<> MyPlansList::askToSwitch(QPointer<MyPlansList> list, QString oid, bool fewerDevices) {
    ConfirmDialogFields fields;
    fields.title = translate(QStringLiteral("plan_switch_title"));
    fields.showCancel = true;
    fields.retranslateTexts = [](ConfirmDialogFields& texts) {
        texts.title = translate(QStringLiteral("plan_switch_title"));
    };
    if (fewerDevices) {
        QLabel* body = rowText(QString(), 12, false, Qt::black, nullptr);
        body->setObjectName(QStringLiteral("planSwitchBody"));
        showTranslation(body, QStringLiteral("switch_plan_confirm_body"));
        fields.content = {body};
    }
    auto* dialog = new ConfirmDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("planSwitchDialog"));
    const DialogResult answer = co_await showDialog(dialog);
    if (!list)
        co_return;
    // Cleared before the answer is looked at, so a cancelled question also leaves the list ready
    // for another choice.
    list->asking_ = false;
    if (!isConfirmed(answer))
        co_return;
    list->pendingOid_ = oid;
    list->switchToSelectedPlan();
}

void MyPlansList::switchToSelectedPlan() {
    if (isSwitching_ || !pendingOid_)
        return;
    // Stays set until runSwitch has its outcome, and keeps both this method and confirmPlanSwitch
    // from starting anything meanwhile.
    isSwitching_ = true;
    detach(runSwitch(QPointer<MyPlansList>(this), *pendingOid_));
}

QCoro::Task<> MyPlansList::runSwitch(QPointer<MyPlansList> list, QString oid) {
    std::optional<User> switched;
    std::optional<QString> failure;
    {
        // Closed on every way out, a sign-out on the failure included.
        BusyGuard busy([progress = showProgressDialog()]() mutable { progress.close(); });
        try {
            switched = co_await switchPlan(QPointer<UserModel>(userModelOf()), oid);
        } catch (...) {
            // C++ allows no co_await inside a catch block, so the message is kept here and shown
            // after the progress dialog has closed.
            failure = storeFailureMessage(std::current_exception());
        }
    }
    const bool succeeded = switched.has_value();
    // With the list gone the outcome goes unreported: no dialog follows and no state is written.
    if (!list)
        co_return;
    list->isSwitching_ = false;
    // Dropped on failure as well, so the redraw below puts the mark back on the order that is
    // still active.
    list->pendingOid_.reset();
    if (succeeded) {
        // Taken from the user that the switch returned, so the new row becomes active without
        // waiting for a refresh.
        list->boundDeviceCount_ = deviceTokenCount(*switched);
        list->activeOid_ = switched->oid;
    }
    // Redrawn before the result dialogs are awaited; after those waits the list may be gone and is
    // not touched again.
    list->showRows();
    if (succeeded) {
        std::function<void(MessageDialogFields&)> fill = [](MessageDialogFields& texts) {
            texts.title = translate(QStringLiteral("plan_switch_success_title"));
        };
        co_await showFormSuccess("planSwitchSuccessDialog", fill, buildSuccessIcon());
    } else if (failure) {
        co_await showFormFailure(QStringLiteral("plan_switch_failed_title"), *failure);
    }
}

void MyPlansList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The day, device and date texts are set as plain strings when a row is built, so a new
    // language needs new rows.
    if (isLanguageChange(event))
        showRows();
}

} // namespace tesk
