/*
 * Loads the client's data again after the host or the app identity has changed. reinitialise goes
 * step by step: tunnel, configuration, secure store, then translations, user and plan-dependent
 * loads, and the home screen last. reloadStoredUser is the user's part of this, shared with the
 * host check, and the token it gives is handed on to startPlanDependentLoads.
 */
#include "app/identity_reinit.h"

#include "account/account_peers.h"
#include "account/user_model.h"
#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "app/launch_sequence.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/navigation.h"

#include <vector>

namespace tesk {
namespace {} // namespace

QCoro::Task<QString> reloadStoredUser() {
    UserModel* users = userModelOf();
    const std::optional<User> kept = co_await users->loadStoredUser();
    QString keptToken = kept ? kept->token : QString();
    if (users->isSignedIn()) {
        UserStatusOptions options;
        options.reasonCheck = false;
        options.onError = [](std::exception_ptr) {
            if (apiEnvironment().hostChosen)
                detach(userModelOf()->signOut(true));
        };
        co_await users->refreshUserStatus(std::move(options));
        // The refresh may have dropped the record, and the token copied before it would then
        // belong to no loaded user.
        if (!users->user())
            keptToken.clear();
    }
    co_return keptToken;
}

QCoro::Task<> IdentityReinitialiser::reinitialise(QString previousWord) {
    if (auto context = registry().get<AppContext>())
        detach(context->disconnect());
    clearRefreshTable(*hostLayerClient());
    const ConfigRefreshOutcome outcome = co_await refreshRemoteConfig();
    // Ends the set-up before the store, the user or the screen is touched; the disconnect above
    // has already been started.
    if (!outcome.succeeded())
        std::rethrow_exception(outcome.error);

    const QString word = appGlobals().appWord();
    auto store = currentPreferences();
    // The word "tesk" is the default and is stored as an absent key: a change from "a" to "tesk"
    // removes the key, one from "tesk" to "a" writes it.
    if (word != previousWord) {
        // The secure store is namespaced by the app identity.
        registry().registerSingleton(createSecureStore());
        if (word == QLatin1String("tesk"))
            detach(store->removePreference(keys::app.text()));
        else
            detach(store->setPreference(keys::app.text(), toStd(word)));
    }

    UserModel* users = userModelOf();
    const auto storeAccounts = registry().get<StoreAccounts>();
    AccessListModel* access = storeAccounts ? storeAccounts->accessModel() : nullptr;
    std::vector<QCoro::Task<>> pending;
    pending.push_back(localeModelOf()->fetchTranslations());
    const QString keptToken = co_await reloadStoredUser();
    startPlanDependentLoads(*users, access, keptToken, pending);
    detach(store->removePreference(keys::hideRouteModeTip.text()));
    detach(store->removePreference(keys::hideDnsModeTip.text()));
    co_await whenAll(std::move(pending));

    if (QWidget* screen = navigatorContext()) {
        NavigateOptions options;
        // Leaves no screen from before the change to go back to.
        options.resetStack = true;
        navigateTo(QStringLiteral("home"), screen, options);
    }
}

} // namespace tesk
