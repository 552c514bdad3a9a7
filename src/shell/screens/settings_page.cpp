/*
 * Shows the routing mode, the DNS mode and links to the language, country and device screens as
 * cards. The cards hold no state of their own: refresh() fills them from the app context, the
 * locale and the country, and runs again when the context or country changes. Flipping a switch
 * starts a detached coroutine that applies the choice and may show a tip a limited number of
 * times. The routing tip follows the change, while the DNS tip comes first and can stop it. The
 * page may close during a wait, so members are used afterwards only behind a guarded pointer.
 */
#include "shell/screens/settings_page.h"

#include "connection/app_context.h"
#include "connection/country_state.h"
#include "core/async.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "shell/screens/settings_layout.h"
#include "ui/brand_theme.h"
#include "ui/country_names.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/home_content.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/settings_card.h"
#include "ui/toggle_switch.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tesk {
namespace {

// The subtitle and the switch both take their colours from this function and splitColour(), so the
// two always agree on the mode.
QColor globalColour() {
    return currentBrandTheme().isSecondBrand() ? QColor::fromRgba(0xFFF8B500)
                                               : QColor::fromRgba(0xFFF76525);
}

QColor splitColour() {
    return currentBrandTheme().isSecondBrand() ? QColor::fromRgba(0xFFEB363A)
                                               : QColor::fromRgba(0xFF0EBA6C);
}

// Does nothing when no analytics service is registered, and does not wait for the event to be
// sent.
void reportSetting(const QString& event, const char* field, Json value) {
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(event, Json{{field, std::move(value)}}));
}

} // namespace

// Read afresh at each call, so a changed remote limit counts from the next check. A limit of 0
// shows no tips, since a count of 0 already reaches it.
int settingsTipLimit() {
    return remoteConfigState().popupDisplayLimit;
}

SettingsPage::SettingsPage(QWidget* parent)
    : PageScaffold(settingsPageFields("setting_title"), parent),
      context_(registry().get<AppContext>()) {
    setObjectName(QStringLiteral("settingsPage"));
    auto preferences = preferenceStoreInstance();
    // A count that was never stored reads as 0; showTip() writes the new value back under the same
    // key.
    routingTip_.count = int(preferences->getIntPreference(routingTip_.countKey).value_or(0));
    dnsTip_.count = int(preferences->getIntPreference(dnsTip_.countKey).value_or(0));

    QVBoxLayout* layout = buildSettingsColumn(this);
    QWidget* column = layout->parentWidget();

    routing_ = new SettingsCard(column);
    routing_->setObjectName(QStringLiteral("routingCard"));
    routingSwitch_ = new ToggleSwitch;
    routing_->setTrailing(routingSwitch_);
    connect(routingSwitch_, &ToggleSwitch::toggled, this, &SettingsPage::onRoutingSwitchChanged);

    dns_ = new SettingsCard(column);
    dns_->setObjectName(QStringLiteral("dnsCard"));
    dnsSwitch_ = new ToggleSwitch;
    dns_->setTrailing(dnsSwitch_);
    connect(dnsSwitch_, &ToggleSwitch::toggled, this, &SettingsPage::onDnsSwitchChanged);

    auto entry = [&](const char* name, const char* route) {
        auto* card = new SettingsCard(column);
        card->setObjectName(QLatin1String(name));
        card->setTappable(true);
        const QString target = QLatin1String(route);
        connect(card, &SettingsCard::tapped, this, [this, target] { navigateTo(target, this); });
        return card;
    };
    language_ = entry("languageCard", "languages");
    country_ = entry("countryCard", "country");
    devices_ = entry("deviceListCard", "unbind");
    for (QWidget* card : {static_cast<QWidget*>(routing_), static_cast<QWidget*>(dns_),
                          static_cast<QWidget*>(language_), static_cast<QWidget*>(country_),
                          static_cast<QWidget*>(devices_)})
        layout->addWidget(card);
    layout->addStretch(1);

    if (context_)
        connect(context_.get(), &AppContext::changed, this, &SettingsPage::refresh);
    if (auto country = registry().get<CountryState>())
        connect(country.get(), &CountryState::changed, this, &SettingsPage::refresh);
    // Comes after all five cards and both switches exist, because refresh() uses them without null
    // checks.
    showTranslated(this, [this] { refresh(); });
    if (auto content = registry().get<HomeContent>())
        content->showTourForPage(QStringLiteral("setting"));
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::refresh() {
    // Without an app context the routing card reads as split mode and the DNS card stays hidden.
    const bool global = context_ && context_->isGlobalMode();
    routing_->setTitle(translate(QStringLiteral("setting_routing_mode")));
    routing_->setSubtitle(
        translate(global ? QStringLiteral("global_mode") : QStringLiteral("split_mode")),
        global ? globalColour() : splitColour());
    routingSwitch_->setColours(globalColour(), splitColour());
    routingSwitch_->showChecked(global);

    // Any stored value other than "hide" shows as off, including the empty string that
    // applyDnsChoice() writes.
    const bool hide = context_ && context_->dnsMode() == QLatin1String("hide");
    dns_->setVisible(context_ && !context_->prefersProxyMode());
    dns_->setTitle(translate(QStringLiteral("setting_dns_mode")));
    dns_->setSubtitle(
        translate(hide ? QStringLiteral("dns_mode_hide") : QStringLiteral("dns_mode_none")));
    dnsSwitch_->setColours(currentBrandTheme().accent(), QColor::fromRgba(0xFF9E9E9E));
    dnsSwitch_->showChecked(hide);

    language_->setTitle(
        translateFirst({QStringLiteral("setting_language"), QStringLiteral("menu_language")}));
    language_->setSubtitle(translate(localeModelOf()->languageCode()));
    country_->setTitle(
        translateFirst({QStringLiteral("setting_country"), QStringLiteral("menu_country")}));
    country_->setSubtitle(currentCountryDisplayName());
    devices_->setTitle(translate(QStringLiteral("device_list")));
}

void SettingsPage::onRoutingSwitchChanged(bool global) {
    detach(runRoutingChange(global));
}

QCoro::Task<> SettingsPage::runRoutingChange(bool global) {
    QPointer<SettingsPage> self(this);
    // The tip explains the mode the tunnel now has, so it waits for the reconnection.
    co_await applyRoutingChoice(global);
    // With a limit of 3, a count of 2 still shows the tip and becomes 3, so the next change shows
    // none.
    if (!self || routingTip_.count >= settingsTipLimit())
        co_return;
    (void)co_await showTip(&routingTip_, QStringLiteral("routing_mode_title"),
                           QStringLiteral("routing_mode_body"), false);
}

QCoro::Task<> SettingsPage::applyRoutingChoice(bool global) {
    // Works from a local copy, and nothing after the wait below touches a member, so the coroutine
    // can finish after the page has closed.
    auto context = context_;
    if (!context)
        co_return;
    // The mode is set first because applyRoutingMode() is not told which mode to apply; the report
    // goes out only once that call has finished.
    context->setGlobalMode(global);
    co_await context->applyRoutingMode(true);
    reportSetting(QStringLiteral("routing_mode"), "value", global);
}

void SettingsPage::onDnsSwitchChanged(bool hide) {
    detach(runDnsChange(hide));
}

QCoro::Task<> SettingsPage::runDnsChange(bool hide) {
    QPointer<SettingsPage> self(this);
    // While tunnelled, the choice is neither stored nor reported, and the DNS tip is not counted.
    if (context_ && context_->isTunneled()) {
        // The switch goes back: the mode only changes between connections.
        refresh();
        MessageDialogFields fields = noticeDialogFields(QStringLiteral("dns_mode_unchanged_title"),
                                                        QStringLiteral("dns_mode_unchanged_body"));
        auto* dialog = new MessageDialog(std::move(fields));
        dialog->setObjectName(QStringLiteral("dnsUnchangedDialog"));
        (void)co_await showDialog(dialog);
        // Returns without touching the page, so no check of self is needed after the dialog.
        co_return;
    }
    // Only switching on is explained first; switching off, or a tip that has reached its limit,
    // goes straight to applyDnsChoice().
    if (hide && dnsTip_.count < settingsTipLimit()) {
        // Puts the switch back to the stored mode while the tip is open, so a refusal needs no
        // further undoing.
        refresh();
        const std::optional<QVariant> answer = co_await showTip(
            &dnsTip_, QStringLiteral("dns_mode_title"), QStringLiteral("dns_mode_body"), true);
        // self is tested first because the page may have closed with the tip open. Without a
        // confirmation the stored mode stays, though showTip() has already counted the showing.
        if (!self || !isConfirmed(answer))
            co_return;
    }
    applyDnsChoice(hide);
}

void SettingsPage::applyDnsChoice(bool hide) {
    if (!context_)
        return;
    // Off is stored as an empty string but reported as "none".
    context_->setDnsMode(hide ? QStringLiteral("hide") : QString());
    refresh();
    reportSetting(QStringLiteral("dns_mode"), "type",
                  toStd(hide ? QStringLiteral("hide") : QStringLiteral("none")));
}

// Shows one tip, counts the showing and returns the dialog's answer. tip points at a member of the
// page, so after the wait, and in the checkbox callback, it is valid only while self is.
QCoro::Task<std::optional<QVariant>> SettingsPage::showTip(Tip* tip, QString titleKey,
                                                           QString messageKey, bool fromSwitchOn) {
    QPointer<SettingsPage> self(this);
    MessageDialogFields fields = noticeDialogFields(titleKey, messageKey);
    fields.checkValue = tip->optOut;
    fields.checkLabel = translate(QStringLiteral("not_show_again"));
    fields.onCheckChanged = [self, tip](bool checked) {
        if (self)
            tip->optOut = checked;
    };
    // Copied before the field is overwritten, since the new function has to call the notice's own
    // one.
    const auto fill = fields.retranslateTexts;
    fields.retranslateTexts = [fill](MessageDialogFields& texts) {
        // Runs first so that the two labels set below it win.
        fill(texts);
        texts.dismissLabel = translate(QStringLiteral("confirm"));
        texts.checkLabel = translate(QStringLiteral("not_show_again"));
    };
    // Run once by hand so the dialog opens with the same texts a later retranslation would give.
    fields.retranslateTexts(fields);
    // The DNS tip decides whether the change is made: only its button says yes.
    fields.showClose = fromSwitchOn;
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(fromSwitchOn ? QStringLiteral("dnsTip") : QStringLiteral("routingTip"));
    DialogOptions options;
    // A click outside closes the routing tip but not the DNS tip, which needs an explicit answer.
    options.barrierDismissible = !fromSwitchOn;
    const DialogResult answer = co_await showDialog(dialog, options);
    // If the page has gone, the showing is not counted, but the caller still gets the answer.
    if (!self)
        co_return answer;
    // Ticking the box jumps straight to the limit: with a limit of 3, a count of 0 becomes 3
    // instead of 1. The count rises whatever the answer was.
    tip->count = tip->optOut ? settingsTipLimit() : tip->count + 1;
    detach(preferenceStoreInstance()->setIntPreference(tip->countKey, tip->count));
    co_return answer;
}

} // namespace tesk
