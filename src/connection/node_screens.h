#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tesk {

// The account does not reach the tier of a region: "regular" (the VIP-location dialog) or
// "vip" (the SVIP-location dialog).
enum class TierGate { Vip, Svip };

// The progress dialog of a visible automatic selection.
class AutoSelectProgress {
public:
    virtual ~AutoSelectProgress();
    // Closes it; nothing once it is closed.
    virtual void close() = 0;
};

// What the nodes model shows and where it moves on screen. The screens implement it; the model
// cannot reach them.
class NodeScreens {
public:
    virtual ~NodeScreens();
    // The app's current, mounted screen; null while none is up.
    virtual QObject* currentScreen() const = 0;
    // Shows the tier-gate dialog over `screen` and acts on its answer (store or share).
    virtual void showTierGate(TierGate gate, QString accessType, QObject* screen) = 0;
    // Opens the progress dialog; `onCancel` runs when the user cancels through it.
    virtual std::shared_ptr<AutoSelectProgress> showProgress(std::function<void()> onCancel) = 0;
    // The "region_no_server" dialog over `screen`.
    virtual void showRegionNoServer(QObject* screen) = 0;
    // One page back on the current screen's navigator (leaves the nodes screen).
    virtual void goBack() = 0;
    // Rebuilds the tray menu after a reconnect.
    virtual void updateTrayMenu() = 0;
};

} // namespace tesk
