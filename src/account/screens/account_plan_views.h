#pragma once

class QWidget;

namespace tesk {

// The store's parts of the my-account screen: the account plan card and the list of the user's
// plans. The store screens provide them and the root registers them; a part that builds none
// leaves its place out.
class AccountPlanViews {
public:
    virtual ~AccountPlanViews() = default;
    virtual QWidget* buildAccountPlanCard() = 0;
    virtual QWidget* buildPlansList() = 0;
};

} // namespace tesk
