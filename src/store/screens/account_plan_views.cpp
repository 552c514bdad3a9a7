/*
 * Builds a new card or plan list at each call and passes no parent, leaving its placement to the
 * caller.
 */
#include "store/screens/account_plan_views.h"

#include "store/screens/account_plan_card.h"
#include "store/screens/my_plans_list.h"

namespace tesk {

QWidget* StoreAccountPlanViews::buildAccountPlanCard() {
    return new AccountPlanCard;
}

QWidget* StoreAccountPlanViews::buildPlansList() {
    return new MyPlansList;
}

} // namespace tesk
