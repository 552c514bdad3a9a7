#pragma once

#include "account/screens/account_plan_views.h"

namespace tesk {

// The store's parts of the my-account screen: the plan and points cards and the plan list.
class StoreAccountPlanViews : public AccountPlanViews {
public:
    QWidget* buildAccountPlanCard() override;
    QWidget* buildPlansList() override;
};

} // namespace tesk
