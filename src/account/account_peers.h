#pragma once

#include <QCoroTask>

namespace tesk {

class AccessListModel;

// What the user model asks of the store: forgetting the accesses and plans of a user who left,
// and the access model the accesses load fills. The store implements it.
class StoreAccounts {
public:
    virtual ~StoreAccounts();
    // Forget the accesses and the plans (no notification).
    virtual void resetAccesses() = 0;
    virtual void resetStore() = 0;
    // The access model of the screen tree; null when none.
    virtual AccessListModel* accessModel() = 0;
};

// The device-logged-out dialog, shown by the account screens; completes when it closes.
class SessionEndNotice {
public:
    virtual ~SessionEndNotice();
    virtual QCoro::Task<> showDeviceLoggedOut() = 0;
};

// Registers this device with the service; started without waiting.
class DeviceRegistration {
public:
    virtual ~DeviceRegistration();
    virtual void registerDevice() = 0;
};

// The connect/disconnect flow of the connection (connects when not connected), started without
// waiting: a guest session started from the connect button connects at once.
class ConnectFlow {
public:
    virtual ~ConnectFlow();
    virtual void toggleConnection() = 0;
};

} // namespace tesk
