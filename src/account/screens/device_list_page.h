#pragma once

#include "account/screens/account_routes.h"
#include "core/json.h"
#include "ui/page_scaffold.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QGridLayout;

namespace tesk {

class LinearProgressIndicator;

// What one row of the device list shows, read from a device session as the service sent it.
struct DeviceRowTexts {
    QString name;
    // None: the line stays empty but keeps its height.
    std::optional<QString> model;
    std::optional<QString> platform;
    QString lastUsed;
};
DeviceRowTexts deviceRowTexts(const Json& session);

// The devices signed in to the account. Opened from the settings it loads them itself and
// unbinds any but this one; opened by the sign-in at the device limit it shows the sessions it
// was given, and a pick hands that session to the sign-in, which replaces it.
class DeviceListPage : public PageScaffold {
    Q_OBJECT
public:
    explicit DeviceListPage(DeviceListRouteArgs args, QWidget* parent = nullptr);
    ~DeviceListPage() override;

    const QList<Json>& devices() const { return devices_; }
    bool loadingDevices() const { return loadingDevices_; }
    // The row of the session `tokenId` shows its spinner.
    bool rowLoading(const QString& tokenId) const;

    // Frees the slot of the row with the session `tokenId` (the unbind button's action).
    void unbind(const QString& tokenId);

private:
    void onDependencyChange();
    QCoro::Task<> askForAccount();
    QCoro::Task<> loadDevices();
    QCoro::Task<> runUnbind(QString tokenId);
    QCoro::Task<> replaceDevice(QString tokenId);
    QCoro::Task<> deleteDevice(QString tokenId);
    void setRowLoading(const QString& tokenId, bool loading);
    void rebuildRows();
    QWidget* buildAction(const Json& session, QWidget* parent);

    DeviceListRouteArgs args_;
    bool loadingDevices_ = false;
    bool reloadNeeded_ = false;
    bool wasSignedIn_ = false;
    bool accountSheetOpen_ = false;
    QList<Json> devices_;

    LinearProgressIndicator* progress_ = nullptr;
    QWidget* table_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

} // namespace tesk
