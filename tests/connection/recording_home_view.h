#pragma once

// A home view that records what the connect flow and the home state asked of the screen.

#include "connection/home_state.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace tesk::test::connection {

// What the flow and the state asked of the screen, in order.
class RecordingHomeView : public HomeView {
public:
    QStringList calls;
    bool mounted = true;
    bool homeCurrent = true;
    bool secondBrand = false;

    bool isMounted() const override { return mounted; }
    bool isHomeRouteCurrent() const override { return homeCurrent; }
    bool usesSecondBrandTheme() const override { return secondBrand; }
    void showConnectionFailedDialog() override { calls << QStringLiteral("connectionFailed"); }
    void showNodeFailedDialog() override { calls << QStringLiteral("nodeFailed"); }
    QCoro::Task<> showPlanExpiredDialog(bool signedIn) override {
        calls << QStringLiteral("planExpired:") + (signedIn ? "signedIn" : "guest");
        co_return;
    }
    QCoro::Task<> showNoLocationDialog(std::optional<QString> accessType) override {
        calls << QStringLiteral("noLocation:") + accessType.value_or(QStringLiteral("none"));
        co_return;
    }
    void offerGuestMode(bool connectAfter) override {
        calls << QStringLiteral("guest:") + (connectAfter ? "connectAfter" : "only");
    }
    void showAccountRequiredSheet() override { calls << QStringLiteral("accountRequired"); }
    void openTopSitesAfterConnect() override { calls << QStringLiteral("topSites"); }
    void showHomeNotice(bool changedText) override {
        calls << QStringLiteral("notice:") + (changedText ? "changed" : "plain");
    }
};

} // namespace tesk::test::connection
