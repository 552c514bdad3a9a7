#include "nodes_fixture.h"

#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/api_fixture.h"
#include "connection/app_context.h"
#include "connection/node_probe.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/fake_nodes.h"
#include "support/test_main.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace tesk;
using namespace tesk::test;
using namespace tesk::test::connection;

namespace {

QList<Node> nodesOn(const std::vector<std::unique_ptr<TestNode>>& nodes,
                    const QString& tier = QStringLiteral("free"),
                    const QString& region = QStringLiteral("us")) {
    QList<Node> list;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        list << parseNode(nodeEntry(QString::number(i + 1), tier, region, nodes[i]->port()));
    return list;
}

struct ProbeOutcome {
    bool answered = false;
    int delay = -1;
    Node node;
    QString error;
};

ProbeOutcome probe(NodesModel& model, Node node) {
    auto outcome = std::make_shared<ProbeOutcome>();
    auto onAnswer = [outcome](const Node& answered, int delay) {
        outcome->node = answered;
        outcome->delay = delay;
    };
    auto onFailure = [outcome](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            outcome->error = QString::fromUtf8(e.what());
        }
    };
    outcome->answered =
        awaitTask(model.probeNode(node, onAnswer, onFailure), 15000).value_or(false);
    return *outcome;
}

} // namespace

class AutoSelectTest : public QObject {
    Q_OBJECT

private slots:
    // Real test nodes over TLS on loopback: the state is read when the node proves it is the
    // host and answers for it; anything else fails: another host's state, garbage, an error
    // status, an answer cut short, a certificate that does not check out.
    void probeOverTls_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trustNodes");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("error");
        const int whole = std::numeric_limits<int>::max();
        QTest::newRow("answers") << "localhost" << true << QString() << 200 << whole << true
                                 << QString();
        QTest::newRow("wrong t") << "localhost" << true << R"({"t": "other.example", "delay": 0})"
                                 << 200 << whole << false << "server down";
        QTest::newRow("no json") << "localhost" << true << "pong" << 200 << whole << false
                                 << "server down";
        QTest::newRow("error status with its state")
            << "localhost" << true << QString() << 500 << whole << false << "server down";
        QTest::newRow("closes before answering")
            << "localhost" << true << QString() << 200 << 0 << false << "server down";
        QTest::newRow("closes in the body")
            << "localhost" << true << QString() << 200 << -5 << false << "server down";
        QTest::newRow("unknown CA")
            << "localhost" << false << QString() << 200 << whole << false << QString();
        QTest::newRow("other host name")
            << "node.example" << true << QString() << 200 << whole << false << QString();
        // Names OpenSSL will not check a certificate against: the probe fails before the node
        // hears of it.
        const QString uncheckable = "The node's name cannot be checked against its certificate";
        QTest::newRow("scoped address as the name")
            << "::2%lo" << true << QString() << 200 << whole << false << uncheckable;
        QTest::newRow("name with a NUL byte")
            << QStringLiteral("localhost").append(QChar(0)).append(".example") << true << QString()
            << 200 << whole << false << uncheckable;
    }

    void probeOverTls() {
        QFETCH(QString, host);
        QFETCH(bool, trustNodes);
        QFETCH(QString, state);
        QFETCH(int, status);
        QFETCH(int, cut);
        QFETCH(bool, answered);
        QFETCH(QString, error);
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1, state.toStdString());
        nodes[0]->setStateStatus(status);
        if (cut != std::numeric_limits<int>::max())
            nodes[0]->setStateCut(cut);
        if (!trustNodes)
            Settings::overlay(Json{{"nodeCaFile", ""}});
        NodesModel& model = scope.makeModel();
        Node node = nodesOn(nodes).first();
        node.host = host;
        const ProbeOutcome outcome = probe(model, node);
        QCOMPARE(outcome.answered, answered);
        if (answered) {
            QCOMPARE(outcome.delay, 0);
            QCOMPARE(outcome.node.tlsMode, std::optional<QString>("1"));
            QCOMPARE(outcome.node.dnsProtocol, std::optional<QString>("udp"));
            QVERIFY(outcome.node.ipv6Enable);
            QVERIFY(outcome.node.ms);
            QCOMPARE(nodes[0]->stateQueries(), std::vector<std::string>{"localhost"});
        } else {
            QVERIFY(!outcome.error.isEmpty());
            if (!error.isEmpty())
                QCOMPARE(outcome.error, error);
        }
        // A node whose certificate does not check out never sees the request.
        if (!trustNodes || host != QLatin1String("localhost")) {
            const int handshakes = error.isEmpty() ? 1 : 0;
            QVERIFY(
                QTest::qWaitFor([&] { return nodes[0]->failedHandshakes() == handshakes; }, 5000));
            QVERIFY(nodes[0]->stateQueries().empty());
        }
    }

    // The trust follows the CA file as it stands: rewritten with another CA, it trusts that CA's
    // nodes and no longer the first one's.
    void caFileIsReadAgainWhenItChanges() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1);
        NodesModel& model = scope.makeModel();
        TestNode::Options options;
        options.ca = std::make_shared<TestCertificateAuthority>("tesk other probe test CA");
        options.stateJson = R"({"delay": 0})";
        TestNode other(options);
        QTemporaryDir folder;
        const QString caFile = folder.filePath(QStringLiteral("nodes.pem"));
        auto trust = [&caFile](const std::string& pem) {
            QFile file(caFile);
            return file.open(QIODevice::WriteOnly) &&
                   file.write(pem.data(), qint64(pem.size())) == qint64(pem.size());
        };
        QVERIFY(trust(nodes[0]->caPem()));
        Settings::overlay(Json{{"nodeCaFile", toStd(caFile)}});
        const Node first = nodesOn(nodes).first();
        const Node second = parseNode(nodeEntry("2", "free", "us", other.port()));
        QVERIFY(probe(model, first).answered);
        QVERIFY(!probe(model, second).answered);
        QVERIFY(trust(other.caPem()));
        QVERIFY(probe(model, second).answered);
        QVERIFY(!probe(model, first).answered);
    }

    // Each step of a probe has its limit: a server that takes the connection and says nothing,
    // and a node that never answers the request, fail once theirs runs out.
    void probeLimitsEndSilentPeers_data() {
        QTest::addColumn<bool>("tlsSilent");
        QTest::addColumn<QString>("error");
        QTest::newRow("no handshake") << true << "Handshake timed out";
        QTest::newRow("no answer") << false << "Reading the state timed out";
    }

    void probeLimitsEndSilentPeers() {
        QFETCH(bool, tlsSilent);
        QFETCH(QString, error);
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1);
        NodesModel& model = scope.makeModel();
        probeLimits().handshake = std::chrono::milliseconds(300);
        probeLimits().read = std::chrono::milliseconds(300);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        nodes[0]->setStateDelay(60000);
        const quint16 port = tlsSilent ? silent.serverPort() : nodes[0]->port();
        const ProbeOutcome outcome = probe(model, parseNode(nodeEntry("1", "free", "us", port)));
        QVERIFY(!outcome.answered);
        QCOMPARE(outcome.error, error);
    }

    // Many probes at once share the probe thread: every node answers, and is asked once.
    void manyProbesAtOnce() {
        constexpr int kCount = 48;
        NodesScope scope;
        auto& nodes = scope.startTestNodes(kCount);
        NodesModel& model = scope.makeModel();
        int answered = 0;
        auto onAnswer = [&answered](const Node&, int delay) { answered += delay == 0 ? 1 : 0; };
        std::vector<QCoro::Task<bool>> probes;
        for (const Node& node : nodesOn(nodes))
            probes.push_back(
                model.probeNode(node, onAnswer, {}, true, NodesModel::ProbeCaller::AutoSelect));
        for (auto& started : probes)
            QCOMPARE(awaitTask(std::move(started), 30000), std::optional<bool>(true));
        QCOMPARE(answered, kCount);
        for (const auto& node : nodes)
            QCOMPARE(node->stateQueries(), std::vector<std::string>{"localhost"});
    }

    // A probe still waiting for its node's answer gives up when a newer probe of the node
    // starts: its connection goes at once, and the node's answer reaches nobody.
    void newerProbeDropsTheLateAnswer() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1);
        NodesModel& model = scope.makeModel();
        // Without the cancel, the older probe would wait far longer than the test does.
        probeLimits().read = std::chrono::milliseconds(60000);
        const Node node = nodesOn(nodes).first();
        nodes[0]->setStateDelay(60000);
        int olderAnswers = 0;
        QStringList olderErrors;
        auto onOlderAnswer = [&olderAnswers](const Node&, int) { ++olderAnswers; };
        auto onOlderFailure = [&olderErrors](std::exception_ptr error) {
            olderErrors << errorText(error);
        };
        auto older = model.probeNode(node, onOlderAnswer, onOlderFailure);
        QVERIFY(QTest::qWaitFor([&] { return nodes[0]->stateQueries().size() == 1; }, 5000));
        nodes[0]->setStateDelay(0);
        QVERIFY(probe(model, node).answered);
        QCOMPARE(awaitTask(std::move(older), 5000), std::optional<bool>(false));
        QCOMPARE(olderAnswers, 0);
        QCOMPARE(olderErrors, QStringList{"Speed test cancelled"});
    }

    // The model going away ends its probes under way at once, without a word to anyone.
    void probesEndWithTheModel() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(3);
        NodesModel& model = scope.makeModel();
        probeLimits().read = std::chrono::milliseconds(60000);
        for (const auto& node : nodes)
            node->setStateDelay(60000);
        int calls = 0;
        auto onAnswer = [&calls](const Node&, int) { ++calls; };
        auto onFailure = [&calls](std::exception_ptr) { ++calls; };
        std::vector<QCoro::Task<bool>> probes;
        for (const Node& node : nodesOn(nodes))
            probes.push_back(model.probeNode(node, onAnswer, onFailure));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(nodes.begin(), nodes.end(), [](const auto& node) {
                    return node->stateQueries().size() == 1;
                });
            },
            5000));
        scope.deleteModel();
        for (auto& started : probes)
            QCOMPARE(awaitTask(std::move(started), 5000), std::optional<bool>(false));
        QCOMPARE(calls, 0);
    }

    // A node that is not there fails; a node that reports a huge delay has it capped.
    void probeFailuresAndCap() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1, R"({"delay": "900000.7"})");
        Settings::overlay(Json{{"nodeDelayCapMs", 250}});
        NodesModel& model = scope.makeModel();
        QCOMPARE(probe(model, nodesOn(nodes).first()).delay, 250);

        Node closed = parseNode(nodeEntry("9", "free", "us", closedPort()));
        const ProbeOutcome refused = probe(model, closed);
        QVERIFY(!refused.answered);
        QVERIFY(!refused.error.isEmpty());
        Node badPort = closed;
        badPort.port = QStringLiteral("http");
        QCOMPARE(probe(model, badPort).error, QStringLiteral("Bad port"));
    }

    // A newer probe of the same node by the same caller makes the older one give up; another
    // caller's probe goes on.
    void newerProbeCancelsTheOlder_data() {
        QTest::addColumn<int>("olderCaller");
        QTest::addColumn<int>("newerCaller");
        QTest::addColumn<bool>("olderAnswers");
        using Caller = NodesModel::ProbeCaller;
        QTest::newRow("same caller") << int(Caller::Direct) << int(Caller::Direct) << false;
        QTest::newRow("selection check, then a run")
            << int(Caller::Selection) << int(Caller::AutoSelect) << true;
    }

    void newerProbeCancelsTheOlder() {
        QFETCH(int, olderCaller);
        QFETCH(int, newerCaller);
        QFETCH(bool, olderAnswers);
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1);
        NodesModel& model = scope.makeModel();
        const Node node = nodesOn(nodes).first();
        QStringList errors;
        auto onFailure = [&errors](std::exception_ptr error) { errors << errorText(error); };
        auto older =
            model.probeNode(node, {}, onFailure, true, NodesModel::ProbeCaller(olderCaller));
        auto newer =
            model.probeNode(node, {}, onFailure, true, NodesModel::ProbeCaller(newerCaller));
        QCOMPARE(awaitTask(std::move(older)), std::optional<bool>(olderAnswers));
        QCOMPARE(awaitTask(std::move(newer)), std::optional<bool>(true));
        QCOMPARE(errors, olderAnswers ? QStringList() : QStringList{"Speed test cancelled"});
    }

    // The selected node is checked while the user picks its region, so both probe it at once:
    // the run is cancelled, and the check's own answer keeps the selection with the state the
    // node reported.
    void selectionCheckSurvivesARunOverItsRegion() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1);
        const Json entry = nodeEntry("1", "free", "us", nodes[0]->port());
        scope.storeSelection("free", "us", nodeToJson(parseNode(entry)));
        answerNodeList(scope.service(), Json::array({entry}));
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        QCOMPARE(model.selection()->selected->dnsProtocol, std::optional<QString>("tls"));
        // Both probes start before either reaches the node.
        auto check = model.revalidateSelection(true);
        auto run = model.autoSelectNode("free", "us", nodesOn(nodes), scope.screens->screen.get());
        QVERIFY(scope.screens->cancel);
        scope.screens->cancel();
        QVERIFY(awaitTask(std::move(check)));
        QVERIFY(awaitTask(std::move(run)));
        QVERIFY(QTest::qWaitFor([&] { return nodes[0]->stateQueries().size() == 2; }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return model.selection() &&
                       model.selection()->selected->dnsProtocol == std::optional<QString>("udp");
            },
            5000));
        QVERIFY(model.selection());
    }

    // While tunneled the node is probed at its status address; when that fails, once more at
    // its ip.
    void tunneledProbeFallsBackToTheIp_data() {
        QTest::addColumn<QString>("statusIp");
        QTest::addColumn<int>("queries");
        QTest::newRow("status address answers") << "127.0.0.1" << 1;
        QTest::newRow("status address fails") << "127.0.0.2" << 1;
    }

    void tunneledProbeFallsBackToTheIp() {
        QFETCH(QString, statusIp);
        QFETCH(int, queries);
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1);
        NodesModel& model = scope.makeModel();
        scope.connection().context().setTunneled(true);
        Node node = nodesOn(nodes).first();
        node.statusIp = statusIp;
        QVERIFY(probe(model, node).answered);
        QCOMPARE(int(nodes[0]->stateQueries().size()), queries);
        scope.connection().context().setTunneled(false);
    }

    // The tier gate against the account's access type.
    void tierGate_data() {
        QTest::addColumn<QString>("access"); // "" for no user record
        QTest::addColumn<QString>("tier");
        QTest::addColumn<QString>("gate"); // "" when it passes
        QTest::newRow("no user, free") << ""
                                       << "free"
                                       << "";
        QTest::newRow("no user, signup") << ""
                                         << "free_signup"
                                         << "";
        QTest::newRow("no user, vip") << ""
                                      << "vip"
                                      << "gate:vip";
        QTest::newRow("no user, regular") << ""
                                          << "regular"
                                          << "gate:vip";
        QTest::newRow("free, regular") << "free"
                                       << "regular"
                                       << "gate:vip";
        QTest::newRow("free, vip") << "free"
                                   << "vip"
                                   << "gate:svip";
        QTest::newRow("regular, vip") << "regular"
                                      << "vip"
                                      << "gate:svip";
        QTest::newRow("regular, regular") << "regular"
                                          << "regular"
                                          << "";
        QTest::newRow("vip, regular") << "vip"
                                      << "regular"
                                      << "";
        QTest::newRow("vip, vip") << "vip"
                                  << "vip"
                                  << "";
    }

    void tierGate() {
        QFETCH(QString, access);
        QFETCH(QString, tier);
        QFETCH(QString, gate);
        NodesScope scope;
        if (!access.isEmpty())
            scope.session->signIn(access);
        NodesModel& model = scope.makeModel();
        // No node: a run that passes the gate ends as a failed region.
        QVERIFY(awaitTask(model.autoSelectNode(tier, "us", {}, scope.screens->screen.get())));
        QVERIFY(settle(model));
        if (gate.isEmpty())
            QCOMPARE(scope.screens->calls.value(0), QStringLiteral("progress"));
        else
            QCOMPARE(scope.screens->calls, QStringList{gate});
    }

    // Every node answers with no delay: the first look after an answer picks one of them, stores
    // it, closes the dialog and leaves the nodes screen.
    void allReadyPickAtTheFirstTick() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(3);
        NodesModel& model = scope.makeModel();
        const QList<Node> region = nodesOn(nodes);
        QVERIFY(awaitTask(model.autoSelectNode("free", "us", region, scope.screens->screen.get())));
        QVERIFY(settle(model));
        QVERIFY(model.selection() && model.selection()->selected);
        QCOMPARE(model.lastAutoSelectLooks(), 1);
        const Node& chosen = *model.selection()->selected;
        QVERIFY(std::any_of(region.begin(), region.end(),
                            [&](const Node& node) { return isSameNode(node, chosen); }));
        QCOMPARE(chosen.dnsProtocol, std::optional<QString>("udp"));
        QCOMPARE(scope.screens->calls, QStringList({"progress", "closeProgress", "back"}));
        QVERIFY(QTest::qWaitFor([&] { return bool(scope.storedJson("node")); }, 3000));
    }

    // Only a delayed node answers: it is pending, not failed, and chosen once its delay passed.
    void delayedNodeIsChosenLater() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1, R"({"delay": 400})");
        NodesModel& model = scope.makeModel();
        QList<Node> region = nodesOn(nodes);
        region << parseNode(nodeEntry("9", "free", "us", closedPort()));
        QVERIFY(awaitTask(model.autoSelectNode("free", "us", region, scope.screens->screen.get())));
        QVERIFY(settle(model));
        QVERIFY(model.selection());
        QCOMPARE(model.selection()->selected->id, std::optional<QString>("1"));
        QVERIFY(!scope.screens->calls.contains("noServer"));
    }

    // Nodes that answer their probe wrongly are never picked, even when the one good node is
    // slower than what they claim: a broken answer would be ready at the first look.
    void wronglyAnsweringNodesAreNotPicked() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(4, R"({"delay": 0})");
        nodes[0]->setStateJson(R"({"delay": 400})");
        nodes[1]->setStateStatus(503);
        nodes[2]->setStateCut(0);
        nodes[3]->setStateJson("<html>busy</html>");
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(
            model.autoSelectNode("free", "us", nodesOn(nodes), scope.screens->screen.get())));
        QVERIFY(settle(model));
        QVERIFY(model.selection() && model.selection()->selected);
        QCOMPARE(model.selection()->selected->id, std::optional<QString>("1"));
    }

    // No node answers: the selection is cleared and the visible run says so.
    void noAnswerClearsTheSelection() {
        NodesScope scope;
        NodesModel& model = scope.makeModel();
        QVERIFY(
            awaitTask(model.selectNode("free", "us", parseNode(nodeEntry("1", "free", "us", 9)))));
        QVERIFY(model.selection());
        const QList<Node> region = {parseNode(nodeEntry("2", "free", "us", closedPort())),
                                    parseNode(nodeEntry("3", "free", "us", closedPort()))};
        QVERIFY(awaitTask(model.autoSelectNode("free", "us", region, scope.screens->screen.get())));
        QVERIFY(settle(model));
        QVERIFY(QTest::qWaitFor([&] { return !model.selection(); }, 3000));
        QCOMPARE(scope.screens->calls, QStringList({"progress", "closeProgress", "noServer"}));
    }

    // Cancelling through the dialog ends the run without a selection.
    void cancelEndsTheRun() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(1, R"({"delay": 2000})");
        NodesModel& model = scope.makeModel();
        auto run = model.autoSelectNode("free", "us", nodesOn(nodes), scope.screens->screen.get());
        QVERIFY(QTest::qWaitFor([&] { return bool(scope.screens->cancel); }, 3000));
        QVERIFY(model.isAutoSelecting());
        scope.screens->cancel();
        QVERIFY(!model.isAutoSelecting());
        QVERIFY(awaitTask(std::move(run)));
        QVERIFY(!model.selection());
        QVERIFY(!scope.screens->calls.contains("back"));
    }

    // The grace period ends while the look that picked a node still applies it, and that
    // selection fails (the account cleared the selection meanwhile): the region counts as
    // failed and the dialog closes.
    void selectionFailingAfterTheGraceEndsTheRun() {
        NodesScope scope;
        auto settingsHeld = std::make_shared<HeldNodeSettings>();
        scope.connection().context().setTunnelOperations(settingsHeld);
        auto& nodes = scope.startTestNodes(1);
        NodesModel& model = scope.makeModel();
        auto run = model.autoSelectNode("free", "us", nodesOn(nodes), scope.screens->screen.get());
        QVERIFY(QTest::qWaitFor([&] { return settingsHeld->held > 0; }, 5000));
        // The run's task ends with its grace period.
        QVERIFY(awaitTask(std::move(run)));
        QVERIFY(model.isAutoSelecting());
        QVERIFY(awaitTask(model.clearNodeSelection()));
        settingsHeld->release.complete();
        QVERIFY(settle(model, 5000));
        QCOMPARE(scope.screens->calls, QStringList({"progress", "closeProgress", "noServer"}));
        QVERIFY(!model.selection());
    }

    // A silent run that chose nothing puts the earlier selection back.
    void silentRunRestoresTheSelection() {
        NodesScope scope;
        NodesModel& model = scope.makeModel();
        const Node kept = parseNode(nodeEntry("1", "free", "us", 9));
        QVERIFY(awaitTask(model.selectNode("free", "us", kept)));
        apiEnvironment().hostChosen = false;
        QVERIFY(awaitTask(model.startAutoSelect(
            "free", "us", {parseNode(nodeEntry("2", "free", "us", closedPort()))})));
        QVERIFY(model.selection());
        QVERIFY(isSameNode(*model.selection()->selected, kept));
        QVERIFY(scope.screens->calls.isEmpty());
    }
};

TESK_TEST(AutoSelectTest)
#include "tst_auto_select.moc"
