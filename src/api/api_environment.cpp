/*
 * Keeps the process-wide host choice and derives the API mode from it. The setters announce only
 * real changes through one shared notifier, while the mode is cached separately and does not
 * follow them.
 */
#include "api/api_environment.h"

#include "core/preference_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

namespace tesk {
QString ApiEnvironment::currentApiMode() {
    if (!currentApiMode_)
        currentApiMode_ = apiModeForHost(chosenHost);
    return *currentApiMode_;
}

void ApiEnvironment::recomputeApiMode() {
    // After setChosenHost the cached mode still belongs to the previous host until this runs.
    currentApiMode_ = apiModeForHost(chosenHost);
}

void ApiEnvironment::setChosenHost(const QString& host) {
    if (chosenHost == host)
        return;
    chosenHost = host;
    emit hostChoiceNotifier().changed();
}

void ApiEnvironment::setHostChosen(bool chosen) {
    if (hostChosen == chosen)
        return;
    hostChosen = chosen;
    emit hostChoiceNotifier().changed();
}

void ApiEnvironment::setChosenIsKnown(bool known) {
    if (chosenIsKnown == known)
        return;
    chosenIsKnown = known;
    emit hostChoiceNotifier().changed();
}

// Assigning a fresh object also empties the cached mode, so the next currentApiMode computes it
// anew; listeners are told even if nothing differed.
void ApiEnvironment::reset() {
    *this = ApiEnvironment();
    emit hostChoiceNotifier().changed();
}

HostChoiceNotifier& hostChoiceNotifier() {
    return registry().instance<HostChoiceNotifier>();
}

ApiEnvironment& apiEnvironment() {
    return registry().instance<ApiEnvironment>();
}

QString apiModeForHost(std::optional<QString> host) {
    auto& environment = apiEnvironment();
    // Only a missing host falls back to the chosen one; an empty text passed in stays empty and
    // gives the API version.
    const QString text = host.value_or(environment.chosenHost);
    if (text.isEmpty() || text.startsWith(QLatin1String("http")))
        return environment.apiVersion;
    return tcpModeWord();
}

QString customApiHost() {
    auto store = registry().get<PreferenceStore>();
    if (!store)
        store = preferenceStoreInstance();
    try {
        return store->getStringPreference(keys::host).value_or(QString());
    } catch (const PreferenceTypeError&) {
        // A stored value of another type counts as no custom host.
        return {};
    }
}

} // namespace tesk
