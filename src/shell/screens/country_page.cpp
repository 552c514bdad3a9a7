/*
 * Shows two cards, a switch for automatic detection and the current country, and writes the user's
 * choice to the shared CountryState. refresh() redraws both cards from that state, so the page
 * keeps no copy of it. The country list opens only while detection is off, and turning detection
 * on is refused while the tunnel is up. Dialogs and detection run as detached coroutines.
 */
#include "shell/screens/country_page.h"

#include "connection/app_context.h"
#include "connection/country_state.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "shell/screens/settings_layout.h"
#include "ui/brand_theme.h"
#include "ui/country_names.h"
#include "ui/country_picker.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/retranslation.h"
#include "ui/settings_card.h"
#include "ui/toggle_switch.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QColor kSwitchOff = QColor::fromRgba(0xFF9E9E9E);

CountryPickerLook countrySheetLook() {
    CountryPickerLook look;
    look.dialCodes = false;
    look.searchKey = QStringLiteral("search_label");
    look.bottomSheet = true;
    return look;
}

} // namespace

CountryPage::CountryPage(QWidget* parent)
    : PageScaffold(settingsPageFields("country_title"), parent) {
    setObjectName(QStringLiteral("countryPage"));
    QVBoxLayout* layout = buildSettingsColumn(this);
    QWidget* column = layout->parentWidget();
    automatic_ = new SettingsCard(column);
    automatic_->setObjectName(QStringLiteral("automaticCountryCard"));
    automatic_->titleLabel()->setIndent(14);
    switch_ = new ToggleSwitch;
    automatic_->setTrailing(switch_);
    connect(switch_, &ToggleSwitch::toggled, this, &CountryPage::onAutomaticSwitchChanged);
    country_ = new SettingsCard(column);
    country_->setObjectName(QStringLiteral("countryCard"));
    connect(country_, &SettingsCard::tapped, this, &CountryPage::openCountryList);
    layout->addWidget(automatic_);
    layout->addWidget(country_);
    layout->addStretch(1);
    // Without a CountryState the page still opens, with the switch off and taps without effect.
    if (auto country = registry().get<CountryState>())
        connect(country.get(), &CountryState::changed, this, &CountryPage::refresh);
    showTranslated(this, [this] { refresh(); });
}

void CountryPage::refresh() {
    auto country = registry().get<CountryState>();
    const bool automatic = country && country->isAutomatic();
    automatic_->setTitle(translate(QStringLiteral("country_set_automatically")));
    switch_->setColours(currentBrandTheme().accent(), kSwitchOff);
    // The switch is set from the stored state, not from the tap, which is how a refused tap is put
    // back.
    switch_->showChecked(automatic);
    country_->setTitle(
        translateFirst({QStringLiteral("setting_country"), QStringLiteral("menu_country")}));
    country_->setSubtitle(currentCountryDisplayName());
    // openCountryList() tests the same condition again because it can also be called from outside
    // the card.
    country_->setTappable(!automatic);
}

void CountryPage::onAutomaticSwitchChanged(bool automatic) {
    auto country = registry().get<CountryState>();
    if (!country)
        return;
    // Turning detection off starts no lookup, so the tunnel does not matter on this path.
    if (!automatic) {
        country->setCountryAutomatic(false);
        refresh();
        return;
    }
    auto context = registry().get<AppContext>();
    if (context && context->isTunneled()) {
        // Detection would see the node's address: the switch stays off.
        refresh();
        detach(refuseWhileConnected());
        return;
    }
    // The mode is set before detection starts, so the switch shows on at once; a later
    // CountryState::changed redraws the country's name.
    country->setCountryAutomatic(true);
    refresh();
    detach(country->detectCountry());
}

// Uses no member of the page, so the page may close while the dialog is still open.
QCoro::Task<> CountryPage::refuseWhileConnected() {
    auto* dialog = new MessageDialog(noticeDialogFields(QStringLiteral("country_fetch_failed"),
                                                        QStringLiteral("country_vpn_connected")));
    dialog->setObjectName(QStringLiteral("countryConnectedDialog"));
    (void)co_await showDialog(dialog);
}

void CountryPage::openCountryList() {
    auto country = registry().get<CountryState>();
    if (!country || country->isAutomatic())
        return;
    detach(runCountryList());
}

QCoro::Task<> CountryPage::runCountryList() {
    // The page can be destroyed while the list is open; the pointer is then null and the answer is
    // dropped. A dismissed dialog gives no answer, and one that is not a string is ignored too.
    QPointer<CountryPage> self(this);
    DialogOptions options;
    options.alignment = Qt::AlignBottom;
    options.insets = QMargins(0, 60, 0, 0);
    const DialogResult answer =
        co_await showDialog(new CountryPickerDialog({}, nullptr, countrySheetLook()), options);
    if (!self || !answer || answer->typeId() != QMetaType::QString)
        co_return;
    // Looked up afresh after the wait. The card is not redrawn here: that is left to the changed
    // signal.
    if (auto country = registry().get<CountryState>())
        country->setCountryCode(answer->toString());
}

} // namespace tesk
