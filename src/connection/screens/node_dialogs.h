#pragma once

#include "connection/node_screens.h"

#include <functional>

namespace tesk {

class MessageDialog;

// The progress dialog of a visible automatic selection: a spinner, "region_select" (left out
// when it translates to nothing) and the "cancel_node_test" button; a click outside does not
// close it.
MessageDialog* buildAutoSelectProgressDialog();
// The dialogs of a tier the account does not reach: their main button answers true (the
// store), "share" answers "share".
MessageDialog* buildTierGateDialog(TierGate gate, const QString& accessType);
// "region_no_server" with the brand's failure picture.
MessageDialog* buildRegionNoServerDialog();

// The nodes model's screens over the root navigator and its dialog host. The tray lives in the
// app layer, so its rebuild is handed in.
class NodeDialogs : public NodeScreens {
public:
    explicit NodeDialogs(std::function<void()> updateTrayMenu = {})
        : updateTrayMenu_(std::move(updateTrayMenu)) {}

    QObject* currentScreen() const override;
    void showTierGate(TierGate gate, QString accessType, QObject* screen) override;
    std::shared_ptr<AutoSelectProgress> showProgress(std::function<void()> onCancel) override;
    void showRegionNoServer(QObject* screen) override;
    void goBack() override;
    void updateTrayMenu() override;

private:
    std::function<void()> updateTrayMenu_;
};

} // namespace tesk
