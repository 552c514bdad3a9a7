/*
 * Puts a status line above a regular and a VIP plan section and shows either the line or the
 * sections. The choice is made afresh in rebuild, which runs at the end of construction, at each
 * change of the store model and on a language change. A plan picked in a section goes to
 * buyInStore together with the shared state, which carries the preselected ids, the owner's
 * callback and a pointer back to the view.
 */
#include "store/screens/in_app_store_view.h"

#include "core/flags.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "store/purchase_flow.h"
#include "store/screens/plan_section.h"
#include "store/store_model.h"
#include "ui/brand_theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tesk {

InAppStoreView::InAppStoreView(std::optional<Plan> selectedPlan,
                               std::function<void(const std::optional<Plan>&)> onSelect,
                               std::optional<QString> preselectId,
                               std::optional<QString> preselectProductId, QWidget* parent)
    : QWidget(parent), selectedPlan_(std::move(selectedPlan)),
      state_(std::make_shared<InAppStoreState>()) {
    setObjectName(QStringLiteral("inAppStoreView"));
    state_->view = this;
    state_->preselectedPlanId = preselectId;
    state_->preselectedProductId = preselectProductId;
    state_->onPlanSelected = std::move(onSelect);
    // Read once at construction, so a view that is already open keeps its answer; an absent value
    // counts as "on".
    showPlansWithoutStore_ =
        parseFlag(remoteConfigValue("no_iap_show_plan").value_or(QStringLiteral("on")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("inAppStoreStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;")
                               .arg(currentBrandTheme().textColour().name(QColor::HexArgb)));
    layout->addWidget(status_, 1);
    for (const char* type : {"regular", "vip"}) {
        PlanSectionFields fields;
        fields.type = QLatin1String(type);
        fields.selectedPlan = selectedPlan_;
        // A weak reference, so the sections do not keep the state alive; once its last owner is
        // gone, lock() gives null and a pick starts no purchase.
        std::weak_ptr<InAppStoreState> weak = state_;
        fields.onSelect = [weak](const std::optional<Plan>& plan) {
            if (auto state = weak.lock())
                buyInStore(state, plan);
        };
        fields.storeFlag = true;
        fields.preselectId = preselectId;
        fields.preselectPid = preselectProductId;
        auto* section = new PlanSection(std::move(fields), this);
        layout->addWidget(section, 1);
        sections_ << section;
    }
    if (auto store = registry().get<StoreModel>())
        connect(store.get(), &StoreModel::changed, this, &InAppStoreView::rebuild);
    rebuild();
}

InAppStoreView::~InAppStoreView() = default;

void InAppStoreView::setSelectedPlan(const std::optional<Plan>& plan) {
    selectedPlan_ = plan;
    for (PlanSection* section : sections_)
        section->setSelectedPlan(plan);
}

QLabel* InAppStoreView::statusLine() const {
    // isHidden() tells whether the line itself was hidden, so the answer is right even before the
    // parent window is shown, when isVisible() would be false.
    return status_->isHidden() ? nullptr : status_;
}

PlanSection* InAppStoreView::section(int index) const {
    // value() gives null for an index out of range, where at() would assert.
    return sections_.value(index);
}

void InAppStoreView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

void InAppStoreView::rebuild() {
    const auto store = registry().get<StoreModel>();
    // Three answers are kept apart: true, false, and empty while there is no model or no verdict
    // yet. The last two differ only in the text chosen below.
    const std::optional<bool> available = store ? store->storeAvailable() : std::optional<bool>();
    // With no verdict, plans allowed without the store and the review switch off, waiting is false
    // and the sections show; turning the review switch on makes it true.
    const bool waiting = !available.value_or(false) &&
                         (!showPlansWithoutStore_ || remoteConfigState().appReviewSwitch);
    status_->setVisible(waiting);
    for (PlanSection* section : sections_)
        section->setVisible(!waiting);
    if (waiting)
        status_->setText(translate(available ? QStringLiteral("iap_store_unavailable")
                                             : QStringLiteral("iap_store_connecting")));
}

} // namespace tesk
