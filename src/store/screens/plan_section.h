#pragma once

#include "store/plan.h"
#include "store/screens/plan_card.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace tesk {

class ArrowScrollView;
class CircularProgressIndicator;
class FlowLayout;
class IconButton;
class MaterialIconView;
class StoreModel;

struct PlanSectionTiming {
    // How long the header tells how a reload ended.
    std::chrono::milliseconds reloadResultShown{1000};
};
// The process's timings (a registry value: a reset registry starts from the defaults).
PlanSectionTiming& planSectionTiming();

struct PlanSectionFields {
    QString type;                     // "regular" or "vip"
    std::optional<Plan> selectedPlan; // the caller's selection
    std::function<void(const std::optional<Plan>&)> onSelect;
    bool autoSelect = false;
    bool storeFlag = false;
    std::optional<QString> preselectId;
    std::optional<QString> preselectPid;
};

// The plans of one tier of the store model as a wrap of selectable cards, under a header whose
// reload control fetches the plans again (and says how that went). The section keeps no plans
// of its own: it builds its cards again whenever the store model announces a change. The
// selection is the caller's: the section asks for changes through `onSelect` and shows what
// the caller hands back through setSelectedPlan.
//
// After each build, and when it is shown, a section with automatic selection or a preselection
// picks a plan (selectInitialPlan) once the events at hand are done; only a shown section
// picks, so of two sections in tabs the visible one does.
class PlanSection : public QWidget {
    Q_OBJECT
public:
    explicit PlanSection(PlanSectionFields fields, QWidget* parent = nullptr);
    ~PlanSection() override;

    // The caller's selection changed: the cards show it (no reload, no onSelect).
    void setSelectedPlan(const std::optional<Plan>& plan);
    // The caller consumed its route preselection: later builds preselect nothing.
    void clearPreselection();
    // Runs the reload (the stand-in for pull-to-refresh), as the section's reload control does.
    void reload();

    // The choice made after a build: a selected plan that no list holds any more (by pid) is
    // cleared when selecting automatically; without a selection, the preselected plan of the
    // VIP list and then the regular list (by id or pid) is selected and its tab asked for; else,
    // when selecting automatically, the first recommended plan shown.
    void selectInitialPlan();

    const QString& type() const { return fields_.type; }
    const std::optional<Plan>& selectedPlan() const { return fields_.selectedPlan; }
    // The plans the cards show, in order.
    QList<Plan> shownPlans() const;
    QList<PlanCard*> cards() const { return cards_; }
    IconButton* reloadButton() const { return reloadButton_; }
    bool reloading() const { return reloading_; }
    // The text the header shows now ("" when it shows none).
    QString statusText() const;
    QLabel* statusLabel() const { return statusLabel_; }

signals:
    // After a preselected plan was selected: the tab the surrounding tabs should move to
    // (1 for a VIP plan, 0 otherwise). The caller animates the switch.
    void tabRequested(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class ReloadStatus { None, Running, Succeeded, Failed };

    QWidget* buildHeader();
    void rebuild();
    void scheduleSelection();
    void select(const std::optional<Plan>& plan);
    void onPlansReloaded(const QList<Plan>& plans);
    void showStatus(ReloadStatus status);
    void showStatusText();
    static QCoro::Task<> reloadPlanSection(QPointer<PlanSection> self);

    PlanSectionFields fields_;
    QPointer<StoreModel> store_;
    // The remote switch "no_iap_show_plan", read once: store plans without a product show too.
    bool noIapShowPlan_ = true;
    PlanBadges badges_;
    QList<PlanCard*> cards_;
    QWidget* column_ = nullptr;
    FlowLayout* flow_ = nullptr;
    ArrowScrollView* scroll_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
    MaterialIconView* statusIcon_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    IconButton* reloadButton_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    ReloadStatus status_ = ReloadStatus::None;
    bool reloading_ = false;
    bool selectionPending_ = false;
};

} // namespace tesk
