/*
 * Turns the store model's plan list for one tier into selectable cards and runs the reload behind
 * the header button. A store change leads to rebuild(), which replaces the cards and may queue
 * selectInitialPlan() for a later turn of the event loop. Taps, automatic picks and a reload that
 * lost the selected plan go through select() to the caller's callback; the cards change their
 * highlight when setSelectedPlan() answers. That callback may destroy the section, so code that
 * goes on after it checks a QPointer first. The reload coroutine reports through showStatus(),
 * which drives the spinner, icon, text and timer.
 */
#include "store/screens/plan_section.h"

#include "core/async.h"
#include "core/flags.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "store/store_model.h"
#include "ui/arrow_scroll_view.h"
#include "ui/brand_theme.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/layout_items.h"
#include "ui/painters.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tesk {
namespace {

constexpr int kHeaderHeight = 36;
const QColor kFailureGrey = QColor::fromRgba(0xFF9E9E9E);

// The content of the list: the cards take its whole width, which the wrap then gives them one
// row each.
class CardColumn : public QWidget {
public:
    std::function<void(int)> onWidth;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (onWidth)
            onWidth(width());
    }
};

// Looks through both tiers, so a plan selected in the other tab still counts as present. An unset
// pid matches a plan that has none either.
bool anyPlanHasPid(const StoreModel& store, const std::optional<QString>& pid) {
    for (const QList<Plan>* list : {&store.vipPlans(), &store.regularPlans()}) {
        for (const Plan& plan : *list) {
            if (plan.pid == pid)
                return true;
        }
    }
    return false;
}

} // namespace

PlanSectionTiming& planSectionTiming() {
    return registry().instance<PlanSectionTiming>();
}

PlanSection::PlanSection(PlanSectionFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), badges_(loadPlanBadges()) {
    setObjectName(QStringLiteral("planSection_") + fields_.type);
    // Without a store model the section stays empty: shownPlans() gives no plans, and reload() and
    // selectInitialPlan() return at once.
    if (auto store = registry().get<StoreModel>())
        store_ = store.get();
    // A switch that is absent counts as on, so plans without a product are hidden only by an
    // explicit setting or by the review switch.
    const std::optional<QString> showPlans = remoteConfigValue("no_iap_show_plan");
    noIapShowPlan_ = showPlans ? parseFlag(*showPlans) : true;

    statusTimer_ = new QTimer(this);
    statusTimer_->setSingleShot(true);
    connect(statusTimer_, &QTimer::timeout, this, [this] { showStatus(ReloadStatus::None); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    auto* column = new CardColumn;
    column->setObjectName(QStringLiteral("planCards"));
    column->onWidth = [this](int width) {
        for (PlanCard* card : cards_)
            card->setPreferredWidth(width);
    };
    // The cards follow the list's width, so the list must not keep the width they had.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column_ = column;
    flow_ = new FlowLayout(1, column_);
    // The layout puts no size limits on the column, which leaves its size to the scroll view.
    flow_->setSizeConstraint(QLayout::SetNoConstraint);
    scroll_ = new ArrowScrollView(QMargins(8, 0, 8, 16), column_, this);
    layout->addWidget(scroll_, 1);

    if (store_)
        connect(store_, &StoreModel::changed, this, [this] { rebuild(); });
    rebuild();
}

PlanSection::~PlanSection() = default;

QWidget* PlanSection::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("planSectionHeader"));
    // The height is fixed, so the cards below do not move when the spinner or the result text
    // comes and goes.
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(6);
    row->addStretch(1);
    statusIcon_ = new MaterialIconView(icons::kCheck, 18, currentBrandTheme().accent(), header);
    statusIcon_->setObjectName(QStringLiteral("planReloadIcon"));
    statusIcon_->hide();
    row->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    statusLabel_ = new QLabel(header);
    statusLabel_->setObjectName(QStringLiteral("planReloadStatus"));
    QFont statusFont = statusLabel_->font();
    statusFont.setPixelSize(13);
    statusLabel_->setFont(statusFont);
    statusLabel_->hide();
    row->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    reloadButton_ = new IconButton(icons::kRefresh, 20, currentBrandTheme().textColour(), header);
    reloadButton_->setObjectName(QStringLiteral("planReloadButton"));
    reloadButton_->setPaddingAround(6);
    QColor ink = currentBrandTheme().textColour();
    ink.setAlpha(0x22);
    reloadButton_->setInk(ink);
    connect(reloadButton_, &IconButton::clicked, this, [this] { reload(); });
    showTranslated(reloadButton_, [this] {
        reloadButton_->setToolTip(translate(QStringLiteral("plan_reload")));
        reloadButton_->setAccessibleName(translate(QStringLiteral("plan_reload")));
    });
    row->addWidget(reloadButton_, 0, Qt::AlignVCenter);
    showTranslated(statusLabel_, [this] { showStatusText(); });
    return header;
}

// Keeps the store's order. With storeFlag set, either a switched-off noIapShowPlan_ or the review
// switch is enough to drop the plans without a product; without storeFlag both are ignored.
QList<Plan> PlanSection::shownPlans() const {
    if (!store_)
        return {};
    QList<Plan> plans =
        fields_.type == QLatin1String("vip") ? store_->vipPlans() : store_->regularPlans();
    // A store that sells through its own products shows only the plans it has a product for,
    // unless the plans are to show without one too.
    if (fields_.storeFlag && (!noIapShowPlan_ || remoteConfigState().appReviewSwitch))
        plans.removeIf([](const Plan& plan) { return !plan.storeProduct; });
    return plans;
}

void PlanSection::rebuild() {
    // The old cards are deleted later rather than here, because a rebuild may be reached from a
    // signal that one of them is still sending. The pointers in cards_ go at once, so nothing
    // touches a card that is on its way out.
    deleteLayoutItemsLater(flow_);
    cards_.clear();
    const bool vip = fields_.type == QLatin1String("vip");
    // New cards get the present width here: the column does not resize just because its cards were
    // replaced, so onWidth would not tell them.
    const int width = column_->width();
    for (const Plan& plan : shownPlans()) {
        PlanCard* card =
            buildPlanCard(vip, plan, fields_.selectedPlan, fields_.storeFlag, badges_, column_);
        card->setPreferredWidth(width);
        // The slot outlives the list this loop runs over, so it holds its own copy of the plan.
        const Plan tapped = plan;
        connect(card, &PlanCard::tapped, this, [this, tapped] { select(tapped); });
        flow_->addWidget(card);
        cards_.push_back(card);
    }
    column_->updateGeometry();
    if (fields_.autoSelect || fields_.preselectId || fields_.preselectPid)
        scheduleSelection();
}

void PlanSection::scheduleSelection() {
    if (selectionPending_)
        return;
    // Several store changes in one turn of the event loop lead to one pick. The flag is cleared
    // before the visibility test, so a section that was hidden can schedule again from
    // showEvent().
    selectionPending_ = true;
    QTimer::singleShot(0, this, [this] {
        selectionPending_ = false;
        // A section out of sight (another tab's) chooses once it is shown.
        if (isVisible())
            selectInitialPlan();
    });
}

void PlanSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fields_.autoSelect || fields_.preselectId || fields_.preselectPid)
        scheduleSelection();
}

void PlanSection::selectInitialPlan() {
    if (!store_)
        return;
    // An existing selection wins over a preselection and over the recommended plan; the most that
    // happens to it here is that it is cleared.
    if (fields_.selectedPlan) {
        if (fields_.autoSelect && !anyPlanHasPid(*store_, fields_.selectedPlan->pid))
            select(std::nullopt);
        return;
    }
    // Searches the full lists and not shownPlans(), so the match may belong to the other tier or
    // have no card here. If nothing matches, the automatic choice below still applies.
    if (fields_.preselectId || fields_.preselectPid) {
        for (const QList<Plan>* list : {&store_->vipPlans(), &store_->regularPlans()}) {
            for (const Plan& plan : *list) {
                // Each wish is tested for being set first: two empty optionals compare equal, so
                // an unset preselectId would otherwise match a plan without an id.
                if ((fields_.preselectId && plan.id == fields_.preselectId) ||
                    (fields_.preselectPid && plan.pid == fields_.preselectPid)) {
                    const int tab = plan.isVip() ? 1 : 0;
                    // The caller's callback runs inside select() and may delete this section, so
                    // the tab request is queued only if it is still there.
                    QPointer<PlanSection> self(this);
                    select(plan);
                    if (self)
                        QTimer::singleShot(0, this, [this, tab] { emit tabRequested(tab); });
                    return;
                }
            }
        }
    }
    if (!fields_.autoSelect)
        return;
    // Works on the filtered list, so an automatic pick has a card to show it. With no recommended
    // plan the selection stays empty.
    for (const Plan& plan : shownPlans()) {
        if (plan.recommended) {
            select(plan);
            return;
        }
    }
}

void PlanSection::select(const std::optional<Plan>& plan) {
    if (fields_.onSelect)
        fields_.onSelect(plan);
}

// Stores the plan for the next rebuild() and marks the existing cards by id, which keeps the
// highlight right without building them again.
void PlanSection::setSelectedPlan(const std::optional<Plan>& plan) {
    fields_.selectedPlan = plan;
    for (PlanCard* card : cards_)
        card->setSelected(plan.has_value() && plan->id == card->plan().id);
}

void PlanSection::clearPreselection() {
    fields_.preselectId.reset();
    fields_.preselectPid.reset();
}

void PlanSection::reload() {
    if (reloading_ || !store_)
        return;
    detach(reloadPlanSection(this));
}

// Static and given a QPointer, because the section may be deleted while the load is awaited. The
// first lines use self and its store unchecked, so the caller has to test both, as reload() does.
QCoro::Task<> PlanSection::reloadPlanSection(QPointer<PlanSection> self) {
    QPointer<StoreModel> store = self->store_;
    self->reloading_ = true;
    self->showStatus(ReloadStatus::Running);
    PlansLoad load;
    load.category = QStringLiteral("buy");
    load.token = currentUserToken();
    load.askStore = self->fields_.storeFlag;
    const PlansLoadResult result = co_await store->loadPlans(std::move(load));
    if (!self)
        co_return;
    self->reloading_ = false;
    if (result.loaded)
        self->onPlansReloaded(result.plans);
    // onPlansReloaded() may have called the caller's callback, so the section has to be checked a
    // second time.
    if (!self)
        co_return;
    // A load that was already running tells nothing, nor does one whose failure ended the
    // session instead.
    if (result.loaded)
        self->showStatus(ReloadStatus::Succeeded);
    else if (result.failed && result.failure)
        self->showStatus(ReloadStatus::Failed);
    else
        self->showStatus(ReloadStatus::None);
}

// Asks for the selection to be cleared when its pid is missing from the fresh plans; a plan that
// kept its pid but changed otherwise stays selected.
void PlanSection::onPlansReloaded(const QList<Plan>& plans) {
    if (!fields_.selectedPlan)
        return;
    const std::optional<QString> pid = fields_.selectedPlan->pid;
    const bool kept =
        std::any_of(plans.begin(), plans.end(), [&](const Plan& plan) { return plan.pid == pid; });
    if (!kept)
        select(std::nullopt);
}

void PlanSection::showStatus(ReloadStatus status) {
    status_ = status;
    // A timer left from an earlier result must not end the new state. With the default of 1000 ms,
    // a reload begun 400 ms after a result would otherwise lose its spinner 600 ms later.
    statusTimer_->stop();
    if (status == ReloadStatus::Running) {
        if (!spinner_) {
            spinner_ = new CircularProgressIndicator(2, currentBrandTheme().accent());
            spinner_->setObjectName(QStringLiteral("planReloadSpinner"));
            spinner_->setFixedSize(18, 18);
            auto* row = static_cast<QHBoxLayout*>(statusIcon_->parentWidget()->layout());
            // The spinner takes the place just before the hidden result icon, so it appears
            // between the same two stretches.
            row->insertWidget(row->indexOf(statusIcon_), spinner_, 0, Qt::AlignVCenter);
        }
    } else if (spinner_) {
        // Hidden at once because deleteLater() waits for the event loop, and until then spinner
        // and result icon would stand side by side.
        spinner_->hide();
        spinner_->deleteLater();
        spinner_ = nullptr;
    }
    const bool result = status == ReloadStatus::Succeeded || status == ReloadStatus::Failed;
    if (result) {
        const QColor colour =
            status == ReloadStatus::Succeeded ? currentBrandTheme().accent() : kFailureGrey;
        statusIcon_->setCodePoint(status == ReloadStatus::Succeeded ? icons::kCheck
                                                                    : icons::kInfoOutline);
        statusIcon_->setColour(colour);
        QPalette palette = statusLabel_->palette();
        palette.setColor(QPalette::WindowText, colour);
        statusLabel_->setPalette(palette);
        statusTimer_->start(planSectionTiming().reloadResultShown);
    }
    statusIcon_->setVisible(result);
    statusLabel_->setVisible(result);
    showStatusText();
}

// Kept apart from showStatus() so that the text can be set again for the current status without
// restarting the timer.
void PlanSection::showStatusText() {
    switch (status_) {
    case ReloadStatus::Succeeded:
        statusLabel_->setText(translate(QStringLiteral("plan_update_success")));
        break;
    case ReloadStatus::Failed:
        statusLabel_->setText(translate(QStringLiteral("plan_update_failed")));
        break;
    default:
        statusLabel_->clear();
    }
}

QString PlanSection::statusText() const {
    // isHidden() looks at the label's own setting, so the text is reported even while the section
    // itself is out of sight.
    return statusLabel_->isHidden() ? QString() : statusLabel_->text();
}

} // namespace tesk
