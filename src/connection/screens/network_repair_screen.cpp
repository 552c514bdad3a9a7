#include "connection/screens/network_repair_screen.h"

#include "connection/app_context.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QWidget>

namespace tesk {
namespace {

class DialogRepairScreen : public RepairScreen {
public:
    explicit DialogRepairScreen(QWidget* screen) : screen_(screen) {}

    bool isAlive() const override { return screen_ && isMounted(screen_); }

    void showProgress() override {
        if (!progress_.isOpen())
            progress_ = showProgressDialog();
    }

    // Only the repair's own busy dialog: another flow's dialog on top stays.
    void closeProgress() override { progress_.close(); }

    // The repair has switched a connection it closed back on before this shows, so the
    // connection's state now tells which of the two the user gets to read.
    void showSuccess() override {
        const auto context = registry().get<AppContext>();
        detach(showDialog(buildRepairSuccessDialog(context && context->isTunneled())));
    }

private:
    QPointer<QWidget> screen_;
    DialogHandle progress_;
};

} // namespace

std::shared_ptr<RepairScreen> repairScreenFor(QWidget* screen) {
    return std::make_shared<DialogRepairScreen>(screen);
}

QCoro::Task<> repairNetworkOn(QWidget* screen, std::shared_ptr<NetworkRepair> repair) {
    if (!repair)
        co_return;
    co_await repair->repairNetwork(repairScreenFor(screen));
}

} // namespace tesk
