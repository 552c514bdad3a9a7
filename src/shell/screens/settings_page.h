#pragma once

#include "core/stored_keys.h"
#include "ui/page_scaffold.h"

#include <QVariant>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

class AppContext;
class SettingsCard;
class ToggleSwitch;

// The most often an explanatory tip follows a switch: "popup_display_limit", else 3.
int settingsTipLimit();

// The user's connection choices (routing and DNS mode) and the entries to the language,
// country and device-list screens. The first few changes of each switch come with a tip the
// user can silence for good.
class SettingsPage : public PageScaffold {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    ~SettingsPage() override;

    SettingsCard* routingCard() const { return routing_; }
    SettingsCard* dnsCard() const { return dns_; }
    SettingsCard* languageCard() const { return language_; }
    SettingsCard* countryCard() const { return country_; }
    SettingsCard* deviceListCard() const { return devices_; }
    ToggleSwitch* routingSwitch() const { return routingSwitch_; }
    ToggleSwitch* dnsSwitch() const { return dnsSwitch_; }

    void onRoutingSwitchChanged(bool global);
    void onDnsSwitchChanged(bool hide);

private:
    // One switch's tip: its opt-out box while the screen is open, and how often it was shown.
    struct Tip {
        StoredKey countKey;
        bool optOut = false;
        int count = 0;
    };
    // Shows `tip` and counts it once it has closed, however it closed.
    QCoro::Task<std::optional<QVariant>> showTip(Tip* tip, QString titleKey, QString messageKey,
                                                 bool fromSwitchOn);
    QCoro::Task<> applyRoutingChoice(bool global);
    QCoro::Task<> runRoutingChange(bool global);
    QCoro::Task<> runDnsChange(bool hide);
    void applyDnsChoice(bool hide);
    void refresh();

    std::shared_ptr<AppContext> context_;
    Tip routingTip_{keys::routeModePopupCount};
    Tip dnsTip_{keys::dnsModePopupCount};

    SettingsCard* routing_ = nullptr;
    SettingsCard* dns_ = nullptr;
    SettingsCard* language_ = nullptr;
    SettingsCard* country_ = nullptr;
    SettingsCard* devices_ = nullptr;
    ToggleSwitch* routingSwitch_ = nullptr;
    ToggleSwitch* dnsSwitch_ = nullptr;
};

} // namespace tesk
