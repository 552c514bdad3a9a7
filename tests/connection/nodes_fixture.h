#pragma once

// The nodes model against the fake service on loopback: a chosen host that answers the node
// endpoints, a session, a country and screens that record what the model asks of them.

#include "connection_fixture.h"

#include "connection/app_context.h"
#include "connection/country_source.h"
#include "connection/node_session.h"
#include "connection/nodes_model.h"
#include "core/completer.h"

#include "support/fake_service.h"
#include "support/test_node.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tesk {
class ApiClient;
}

namespace tesk::test::connection {

class TestSession : public NodeSession {
public:
    std::optional<User> record;
    QString type = QStringLiteral("anonymous");
    bool admin = false;
    QList<std::optional<QString>> refreshes;

    std::optional<User> user() const override { return record; }
    QString userType() override { return type; }
    bool isAdmin() const override { return admin; }
    void refreshUsed(std::optional<QString> node) override { refreshes.push_back(node); }

    // A record with a token and an access type.
    void signIn(const QString& accessType);
};

class TestCountry : public CountrySource {
public:
    QString code = QStringLiteral("us");
    bool automatic = false;
    QString detected = QStringLiteral("us");
    int detections = 0;

    QString countryCode() const override { return code; }
    bool isAutomatic() const override { return automatic; }
    QString detectedCountryCode() const override { return detected; }
    QCoro::Task<> detectCountry() override;
};

class RecordingScreens : public NodeScreens {
public:
    std::unique_ptr<QObject> screen = std::make_unique<QObject>();
    // "gate:vip", "gate:svip", "progress", "closeProgress", "noServer", "back", "tray".
    QStringList calls;
    std::function<void()> cancel;

    QObject* currentScreen() const override { return screen.get(); }
    void showTierGate(TierGate gate, QString accessType, QObject* screen) override;
    std::shared_ptr<AutoSelectProgress> showProgress(std::function<void()> onCancel) override;
    void showRegionNoServer(QObject* screen) override;
    void goBack() override { calls << QStringLiteral("back"); }
    void updateTrayMenu() override { calls << QStringLiteral("tray"); }
};

// Tunnel operations whose node settings wait until the test releases them.
class HeldNodeSettings : public TunnelOperations {
public:
    int held = 0;
    Completer<> release;

    QCoro::Task<> applyNodeSettingsLocked(AppContext&, std::optional<Json>) override {
        ++held;
        co_await release;
    }
};

class NodesScope {
public:
    NodesScope();
    ~NodesScope();

    ConnectionScope& connection() { return connection_; }
    FakeService& service() { return service_; }
    MemoryProtectedStore& store() { return connection_.store(); }

    // A fresh model over the fake service; waits until its restore has ended.
    NodesModel& makeModel();
    NodesModel& model() { return *model_; }
    // Deletes the model, as when the app goes away under a running task.
    void deleteModel() { model_.reset(); }

    // Stores a selection under "node" as the model writes it.
    void storeSelection(const QString& tier, const QString& region, const Json& node);
    // The "node" entry as stored, decrypted; none when absent.
    std::optional<Json> storedJson(const QString& key);

    // Nodes that answer the state probe with `stateJson` (delay 0 by default), all trusted
    // through one CA file.
    std::vector<std::unique_ptr<TestNode>>& startTestNodes(int count, std::string stateJson = {});
    std::vector<std::unique_ptr<TestNode>>& testNodes() { return nodes_; }

    std::shared_ptr<ApiClient> client;
    std::shared_ptr<TestSession> session = std::make_shared<TestSession>();
    std::shared_ptr<TestCountry> country = std::make_shared<TestCountry>();
    std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>();

private:
    ConnectionScope connection_;
    FakeService service_;
    std::shared_ptr<TestCertificateAuthority> ca_;
    std::vector<std::unique_ptr<TestNode>> nodes_;
    std::unique_ptr<NodesModel> model_;
};

// Waits for the model to settle: no load and no automatic selection running.
bool settle(NodesModel& model, int limitMs = 10000);

} // namespace tesk::test::connection
