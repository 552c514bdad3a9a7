#pragma once

#include "store/screens/store_routes.h"
#include "ui/page_scaffold.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;

namespace tesk {

class StyledButton;

// Turns a redeem card's code into plan time (route "redeem", parameter "code": the field's first
// text). The code is checked for characters the service refuses before it is sent, trimmed;
// the result shows in a dialog and a redeemed code leaves the field.
class RedeemPage : public PageScaffold {
    Q_OBJECT
public:
    explicit RedeemPage(RedeemRouteArgs args, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return field_; }
    StyledButton* redeemButton() const { return button_; }
    QLabel* description() const { return description_; }
    bool busy() const { return busy_; }

    // The button's and the field's action: the account-required sheet for a signed-out user,
    // nothing while a redeem runs, else the redeem with its result dialog.
    QCoro::Task<> onRedeemPressed();

private:
    void showDescription();
    void setBusy(bool busy);

    QLineEdit* field_ = nullptr;
    QLabel* description_ = nullptr;
    StyledButton* button_ = nullptr;
    bool busy_ = false;
};

} // namespace tesk
