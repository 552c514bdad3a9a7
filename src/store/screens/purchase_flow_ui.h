#pragma once

#include "store/purchase_flow.h"
#include "ui/dialogs/dialog_host.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tesk {

class MessageDialog;

// The failure dialog of the store purchases: the texts' title in red over their message, the
// brand's failure picture, both texts read again at every change of language.
MessageDialog* buildPurchaseFailureDialog(PurchaseFlowUi::FailureTextSource texts);

// The purchase flow on the root view's dialogs and navigator.
class ScreenPurchaseFlowUi : public PurchaseFlowUi {
public:
    void showBusy() override;
    void closeBusy() override;
    void showFailure(FailureTextSource texts) override;
    void showAccountRequired(QObject* view) override;
    void openRoute(const QString& name, QVariantMap params) override;
    bool isShown(const QObject* view) const override;

private:
    DialogHandle busy_;
};

} // namespace tesk
