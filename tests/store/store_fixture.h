#pragma once

#include "account/account_fixture.h"
#include "api/api_environment.h"
#include "core/app_globals.h"
#include "store/access_model.h"
#include "store/store_accounts.h"
#include "store/store_model.h"

#include "support/fake_store.h"
#include "support/recording_parts.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace tesk::test {

// The account fixture with the store's two models registered the way the root wires them, over
// the same fake service; the status endpoint answers the signed-in record.
struct StoreFixture : AccountFixture {
    std::shared_ptr<StoreModel> store;
    std::shared_ptr<AccessModel> accesses;
    UserModel* users = nullptr;

    bool setUp() {
        if (!AccountFixture::setUp())
            return false;
        users = makeModel();
        store = std::make_shared<StoreModel>(client);
        accesses = std::make_shared<AccessModel>(client);
        registry().replaceSingleton(store);
        registry().replaceSingleton(accesses);
        registry().replaceSingleton<StoreAccounts>(
            std::make_shared<ModelStoreAccounts>(store, accesses));
        service->answer(QStringLiteral("/api/v3/user/get"), FakeAnswer::json(statusAnswer()));
        return true;
    }

    void tearDown() {
        store.reset();
        accesses.reset();
        AccountFixture::tearDown();
    }

    void signIn() { users->setUser(signedInUser()); }

    // Requests in API mode "1" from now on.
    static void useLegacyMode() {
        apiEnvironment().apiVersion = QStringLiteral("1");
        apiEnvironment().recomputeApiMode();
    }

    // The path of a request with its legacy command ("/light/dispatch/v2?cmd=price").
    static QString targetOf(const RecordedRequest& request) {
        QString target = QString::fromUtf8(request.path);
        for (const auto& [key, value] : request.queryPairs()) {
            if (key == "cmd")
                target += QStringLiteral("?cmd=") + QString::fromUtf8(value);
        }
        return target;
    }

    // The targets of every request but the status refreshes, in order.
    QStringList storeTargets() const {
        QStringList targets;
        for (const RecordedRequest& request : service->requests()) {
            const QString target = targetOf(request);
            if (target != QLatin1String("/api/v3/user/get"))
                targets << target;
        }
        return targets;
    }
};

// The message of an error, "<none>" without one.
inline QString messageOf(std::exception_ptr error) {
    return errorMessageOf(error).value_or(QStringLiteral("<none>"));
}

} // namespace tesk::test
