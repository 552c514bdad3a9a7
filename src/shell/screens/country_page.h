#pragma once

#include "ui/page_scaffold.h"

#include <QWidget>

#include <QCoroTask>

namespace tesk {

class SettingsCard;
class ToggleSwitch;

// The country the service's node offer follows: detected automatically, or picked from the list.
class CountryPage : public PageScaffold {
    Q_OBJECT
public:
    explicit CountryPage(QWidget* parent = nullptr);

    SettingsCard* automaticCard() const { return automatic_; }
    SettingsCard* countryCard() const { return country_; }
    ToggleSwitch* automaticSwitch() const { return switch_; }

    void onAutomaticSwitchChanged(bool automatic);
    // Opens the country list; nothing while the country is detected automatically.
    void openCountryList();

private:
    QCoro::Task<> runCountryList();
    QCoro::Task<> refuseWhileConnected();
    void refresh();

    SettingsCard* automatic_ = nullptr;
    SettingsCard* country_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
};

} // namespace tesk
