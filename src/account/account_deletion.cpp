/*
 * Deletes an account in two phases, the service's part strictly before the local one.
 * deleteAccount awaits the request and passes a failure on before touching local state. After a
 * confirmation it empties the model, tells the listeners and, with a screen present, awaits
 * forgetDeletedAccount. That helper starts its clean-up steps side by side and waits for them as a
 * group.
 */
#include "account/account_deletion.h"

#include "account/account_change.h"
#include "account/account_peers.h"
#include "account/account_requests.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "connection/app_context.h"
#include "connection/nodes_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/screen_presence.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QPointer>

#include <vector>

namespace tesk {
namespace {

// The entries that would sign the deleted account in again or tell its plan's expiry.
QCoro::Task<> deleteStoredAccountEntries() {
    const auto store = registry().get<SecureStore>();
    for (const StoredKey& key :
         {keys::user, keys::savedUsername, keys::savedPassword, keys::lastExpiredOrder})
        (void)co_await secureDelete(store, key);
}

QCoro::Task<> forgetDeletedAccount() {
    std::vector<QCoro::Task<>> steps;
    steps.push_back(deleteStoredAccountEntries());
    if (auto nodes = registry().get<NodesModel>())
        steps.push_back(nodes->clearNodeSelection());
    // The context stays while its disconnect runs.
    const auto context = registry().get<AppContext>();
    if (context && context->isTunneled())
        steps.push_back(context->disconnect(true));
    if (auto store = registry().get<StoreAccounts>()) {
        store->resetAccesses();
        store->resetStore();
    }
    // QCoro tasks start running when they are created, so the steps are already under way and
    // overlap here.
    co_await whenAll(std::move(steps));
}

} // namespace

QCoro::Task<> deleteAccount(UserModel* model) {
    // The model may be destroyed during a wait, so it is reached through this pointer afterwards.
    QPointer<UserModel> self(model);
    const std::optional<User>& user = model->user();
    QCoro::Task<> request =
        requestAccountDeletion(accountClient(), user ? user->token : QString(),
                               user ? user->uid.value_or(QString()) : QString());
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwAccountFailure(self, failure, true);
    if (!self || !apiEnvironment().hostChosen)
        co_return;
    // Listeners learn of the sign-out before the stored entries and the tunnel are dealt with.
    self->setUser(std::nullopt);
    self->setPointsHistory(Json::array());
    self->notifyListeners();
    if (!hasScreen())
        co_return;
    // The service has deleted the account by now, so a failed clean-up is logged and the deletion
    // still counts as done.
    try {
        co_await forgetDeletedAccount();
    } catch (...) {
        logDebug(QStringLiteral("account deletion: ") + describeError(std::current_exception()));
    }
}

} // namespace tesk
