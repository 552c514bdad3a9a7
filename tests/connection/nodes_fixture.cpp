/*
 * Joins a nodes model to a fake service on loopback, recording test doubles and shortened timings,
 * so tests can drive automatic selection and read back what it asked for. NodesScope's constructor
 * prepares process-wide state first, makeModel() then hands the doubles to a new model and waits
 * for its restore, and the destructor lets running work end before it resets timings and limits. A
 * selection that the model should restore has to be stored before makeModel().
 */
#include "nodes_fixture.h"

#include "api/api_fixture.h"
#include "api/refresh_bookkeeping.h"
#include "connection/node_endpoints.h"
#include "connection/node_probe.h"
#include "core/asset_lookup.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/stored_keys.h"

#include "support/await_task.h"

namespace tesk::test::connection {
namespace {

class ProgressRecord : public AutoSelectProgress {
public:
    explicit ProgressRecord(RecordingScreens* owner) : owner_(owner) {}
    void close() override {
        // Only the first close is recorded, so closing twice still leaves one entry. The owner is
        // held by plain pointer and must outlive this record.
        if (std::exchange(open_, false))
            owner_->calls << QStringLiteral("closeProgress");
    }

private:
    RecordingScreens* owner_;
    bool open_ = true;
};

// Wraps a completer in a task for awaitTask(). It is taken by value so the coroutine keeps its own
// copy while suspended.
QCoro::Task<> waitFor(Completer<> done) {
    co_await done;
}

} // namespace

void TestSession::signIn(const QString& accessType) {
    User user;
    user.uid = QStringLiteral("7");
    user.name = QStringLiteral("member");
    user.token = QStringLiteral("member-token");
    user.type = accessType;
    // user() answers from the record and userType() from the separate type, so both are set here
    // to agree.
    record = user;
    type = accessType;
}

QCoro::Task<> TestCountry::detectCountry() {
    ++detections;
    co_return;
}

void RecordingScreens::showTierGate(TierGate gate, QString, QObject*) {
    calls << (gate == TierGate::Vip ? QStringLiteral("gate:vip") : QStringLiteral("gate:svip"));
}

std::shared_ptr<AutoSelectProgress> RecordingScreens::showProgress(std::function<void()> onCancel) {
    calls << QStringLiteral("progress");
    cancel = std::move(onCancel);
    return std::make_shared<ProgressRecord>(this);
}

void RecordingScreens::showRegionNoServer(QObject*) {
    calls << QStringLiteral("noServer");
}

NodesScope::NodesScope() {
    service_.start();
    resetRequestLayer(service_.baseUrl());
    client = std::make_shared<ApiClient>();
    registry().registerSingleton(client);
    clearAssetCache();
    autoSelectTimings() = AutoSelectTimings{.tick = std::chrono::milliseconds(150),
                                            .busyPoll = std::chrono::milliseconds(50),
                                            .delayedSettle = std::chrono::milliseconds(50),
                                            .graceStep = std::chrono::milliseconds(150)};
    probeLimits() = ProbeLimits{.connect = std::chrono::milliseconds(3000),
                                .handshake = std::chrono::milliseconds(3000),
                                .read = std::chrono::milliseconds(3000)};
}

NodesScope::~NodesScope() {
    if (model_)
        settle(*model_, 5000);
    // Lets the last detached writes and replies land before the model goes.
    QTest::qWait(50);
    // The model goes before the timings and limits are put back, so it does not see them change
    // under it.
    model_.reset();
    autoSelectTimings() = AutoSelectTimings();
    probeLimits() = ProbeLimits();
    apiEnvironment().reset();
}

NodesModel& NodesScope::makeModel() {
    // Deletes the old model first; the assignment below would otherwise build the new one while
    // the old still lived.
    model_.reset();
    NodesModelServices services;
    services.client = client;
    services.context = registry().get<AppContext>();
    services.session = session;
    services.country = country;
    services.screens = screens;
    model_ = std::make_unique<NodesModel>(std::move(services));
    awaitTask(waitFor(model_->restored()));
    return *model_;
}

void NodesScope::storeSelection(const QString& tier, const QString& region, const Json& node) {
    const Json selection = {{"type", toStd(tier)}, {"region", toStd(region)}, {"selected", node}};
    awaitTask(secureWrite(toJsonText(selection), keys::selectedNode));
}

std::optional<Json> NodesScope::storedJson(const QString& key) {
    // A task without a result and an absent entry both come out as none.
    return awaitTask(secureReadJson(key)).value_or(std::nullopt);
}

std::vector<std::unique_ptr<TestNode>>& NodesScope::startTestNodes(int count,
                                                                   std::string stateJson) {
    // Repeated calls share one authority and add to the same list: two nodes and then one more
    // return three.
    if (!ca_)
        ca_ = std::make_shared<TestCertificateAuthority>("tesk probe test CA");
    for (int i = 0; i < count; ++i) {
        TestNode::Options options;
        options.ca = ca_;
        options.stateJson =
            stateJson.empty()
                ? R"({"delay": 0, "tls_mode": "1", "dns_protocol": "udp", "ip6": "true"})"
                : stateJson;
        nodes_.push_back(std::make_unique<TestNode>(options));
    }
    Settings::overlay(Json{{"nodeCaFile", ca_->certificateFile()}});
    return nodes_;
}

bool settle(NodesModel& model, int limitMs) {
    // Gives false when either kind of selection is still running at the limit.
    return QTest::qWaitFor(
        [&model] { return !model.isAutoSelecting() && !model.isSilentAutoSelecting(); }, limitMs);
}

} // namespace tesk::test::connection
