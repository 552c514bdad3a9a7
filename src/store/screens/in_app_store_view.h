#pragma once

#include "store/plan.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tesk {

class PlanSection;
struct InAppStoreState;

// The store editions' section of store products: the regular and the VIP plans that the
// platform's store sells, bought there with a press. While the store is not known to be
// available, and plans without it are not to be shown, a line says so instead.
class InAppStoreView : public QWidget {
    Q_OBJECT
public:
    InAppStoreView(std::optional<Plan> selectedPlan,
                   std::function<void(const std::optional<Plan>&)> onSelect,
                   std::optional<QString> preselectId, std::optional<QString> preselectProductId,
                   QWidget* parent = nullptr);
    ~InAppStoreView() override;

    void setSelectedPlan(const std::optional<Plan>& plan);
    // The line shown in place of the plans; null while the plans show.
    QLabel* statusLine() const;
    PlanSection* section(int index) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    std::optional<Plan> selectedPlan_;
    std::shared_ptr<InAppStoreState> state_;
    bool showPlansWithoutStore_ = true;
    QLabel* status_ = nullptr;
    QList<PlanSection*> sections_;
};

} // namespace tesk
