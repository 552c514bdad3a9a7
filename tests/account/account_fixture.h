#pragma once

#include "account/access_facts.h"
#include "account/account_peers.h"
#include "account/user.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/host_lists.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/base_services.h"
#include "support/fake_service.h"
#include "support/memory_protected_store.h"
#include "support/process_state.h"

#include <QTest>

#include <memory>

namespace tesk::test {

// Counts the tunnel disconnections asked for.
class CountingTunnel : public TunnelOperations {
public:
    int disconnects = 0;
    QCoro::Task<> disconnectLocked(AppContext&, bool) override {
        ++disconnects;
        co_return;
    }
};

// A signed-in record as the status endpoint gives it.
inline Json statusAnswer(const QString& uid = QStringLiteral("42"),
                         const QString& name = QStringLiteral("alice"),
                         const QString& token = QStringLiteral("session-token-1")) {
    return Json{{"status", "ok"},
                {"token", {{"token", toStd(token)}, {"id", 7}}},
                {"user",
                 {{"uid", toStd(uid)},
                  {"name", toStd(name)},
                  {"email", "alice@example.com"},
                  {"app", "tesk"},
                  {"oid", "9001"},
                  {"roles", "User"},
                  {"score", 125},
                  {"endtime", "2099-01-01 00:00:00"},
                  {"initime", "2024-01-01T00:00:00Z"},
                  {"allflow", 1073741824},
                  {"access", {{"type", "vip"}}}}},
                {"tokens", Json::array({{{"id", 7}, {"device", "this"}}})}};
}

// A refused answer with `reason`, and whatever else the test adds.
inline Json refusal(const QString& reason, Json extra = Json::object()) {
    Json answer = {{"status", "fail"}, {"reason", toStd(reason)}};
    answer.update(extra);
    return answer;
}

// The message a refused request ends with; none when it did not fail that way.
template <typename T> std::optional<QString> refusalText(QCoro::Task<T> task) {
    try {
        (void)awaitTask(std::move(task));
    } catch (const ServerReasonException& error) {
        return error.message().value_or(QStringLiteral("<no message>"));
    }
    return std::nullopt;
}

inline User signedInUser() {
    return parseUserAnswer(statusAnswer());
}

// A user model over an in-memory secure store and a fake service on loopback: the service's
// host chosen, a screen "up", no hooks beyond that.
struct AccountFixture : BaseServices {
    std::unique_ptr<FakeService> service;

    bool setUp() {
        registerBaseServices(true);
        preferenceStoreInstance()->replaceAll(Json::object());
        pretendScreenUp();
        deviceIdentity().deviceId = QStringLiteral("test-device-0001");

        service = startHttpService();
        if (!service)
            return false;
        useHost(service->baseUrl());
        return true;
    }

    // A fresh model whose stored record (none unless written first) has loaded.
    UserModel* makeModel() {
        installUserModel(std::make_shared<UserModel>());
        UserModel* model = userModelOf();
        (void)awaitTask([](Completer<std::optional<User>> load) -> QCoro::Task<bool> {
            co_await load;
            co_return true;
        }(model->initialLoad()));
        return model;
    }

    void tearDown() {
        installUserModel(nullptr);
        service.reset();
        resetProcessState();
    }
};

} // namespace tesk::test
