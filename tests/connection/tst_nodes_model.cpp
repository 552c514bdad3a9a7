/*
 * Checks how raw node entries become records with a fixed stored form, and how the nodes model
 * loads, sorts, keeps, restores and clears them. The model tests build a NodesScope, put the
 * session, stored selection and scripted service answers in place, and then take the model from
 * makeModel, because a stored selection is restored as soon as the model exists. Loads and
 * selections are tasks that awaitTask drives to their end. Writes to storage and the region names
 * can arrive after such a task is done, so the tests poll for them.
 */
#include "nodes_fixture.h"

#include "api/api_environment.h"
#include "api/refresh_bookkeeping.h"
#include "connection/app_context.h"
#include "connection/node_endpoints.h"
#include "core/asset_lookup.h"

#include "support/await_task.h"
#include "support/fake_nodes.h"
#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace tesk::test::connection;

namespace {

// The node as the list on a closed loopback port would give it (nothing answers there).
Json listNode(const QString& id, const QString& tier, const QString& region,
              const Json& extra = Json::object()) {
    // The port is fixed at 9, so a test that needs a node to answer has to call nodeEntry itself
    // with the port of a started test node, as vanishedSelectionIsReplacedSilently does. Fields in
    // extra, such as an offline status, go through to nodeEntry.
    return nodeEntry(id, tier, region, 9, extra);
}

// A node without an id adds an empty string instead of being skipped, so the result has one item
// per node, in the order of the input, and a comparison also shows up a record that lost its id.
QStringList idsOf(const QList<Node>& nodes) {
    QStringList ids;
    for (const Node& node : nodes)
        ids << node.id.value_or(QString());
    return ids;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. The class has no fields: a test that needs a
// model builds its own scope, so no model is carried from one test to the next.
class NodesModelTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: a node list entry, a field of its stored form, the value expected there.
    void nodeRecord_data() {
        // Entry and expected value are both raw JSON text. That lets a row tell the number 443
        // from the text "443", which would look alike once both were turned into strings.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("expected");
        // The entry says "false" for disable on purpose: an offline status outweighs it, so the
        // stored flag is true.
        QTest::newRow("offline disables")
            << QByteArray(R"({"status": "offline", "disable": "false"})") << "disable"
            << QByteArray("true");
        QTest::newRow("disable as a flag")
            << QByteArray(R"({"disable": true})") << "disable" << QByteArray("true");
        QTest::newRow("online stays enabled")
            << QByteArray(R"({"status": "online"})") << "disable" << QByteArray("false");
        // An empty status_ip counts the same as an absent one: both this row and the next fall
        // back to ip, and the stored form then holds the address itself and not an empty text.
        QTest::newRow("empty status_ip is the ip")
            << QByteArray(R"({"ip": "10.0.0.7", "status_ip": ""})") << "status_ip"
            << QByteArray(R"("10.0.0.7")");
        QTest::newRow("absent status_ip is the ip")
            << QByteArray(R"({"ip": "10.0.0.7"})") << "status_ip" << QByteArray(R"("10.0.0.7")");
        QTest::newRow("status_ip kept")
            << QByteArray(R"({"ip": "10.0.0.7", "status_ip": "10.9.9.9"})") << "status_ip"
            << QByteArray(R"("10.9.9.9")");
        // The fraction is cut off, not rounded: 12.9 gives 12 and not 13. The next row expects the
        // same when the number arrives as text.
        QTest::newRow("max_online 12.9 reads 12")
            << QByteArray(R"({"max_online": 12.9})") << "max_online" << QByteArray("12");
        QTest::newRow("max_online text")
            << QByteArray(R"({"max_online": "12.9"})") << "max_online" << QByteArray("12");
        QTest::newRow("max_online not a number")
            << QByteArray(R"({"max_online": "many"})") << "max_online" << QByteArray("0");
        // The largest signed 64-bit value is about 9.2e18, so 1e30 does not fit. In C++ converting
        // such a double straight to an integer is undefined, so the range has to be checked first;
        // the expected result is 0, not the nearest limit.
        QTest::newRow("max_online beyond 64 bits")
            << QByteArray(R"({"max_online": 1e30})") << "max_online" << QByteArray("0");
        // Common text-to-double parsers accept "inf" as a number, so a check for unparsable text
        // alone would let this one through to the integer conversion. It must end as 0 like other
        // unusable values.
        QTest::newRow("max_online text infinity")
            << QByteArray(R"({"max_online": "-inf"})") << "max_online" << QByteArray("0");
        // Unlike max_online, an unreadable ms becomes null and not 0, so a missing value stays
        // distinct from a real 0.
        QTest::newRow("ms abc reads none")
            << QByteArray(R"({"ms": "abc"})") << "ms" << QByteArray("null");
        QTest::newRow("ms number") << QByteArray(R"({"ms": 1234})") << "ms" << QByteArray("1234");
        // The port is kept as text whatever type it came in, which is why the expected value
        // carries its own quotes.
        QTest::newRow("port number as text")
            << QByteArray(R"({"port": 443})") << "port" << QByteArray(R"("443")");
        // When both fields are present mode wins: "vip" replaces "free". The next row shows type
        // being used when mode is absent.
        QTest::newRow("mode is the tier")
            << QByteArray(R"({"mode": "vip", "type": "free"})") << "type" << QByteArray(R"("vip")");
        QTest::newRow("type without mode")
            << QByteArray(R"({"type": "free"})") << "type" << QByteArray(R"("free")");
        // A text that merely means yes is not enough: "yes" is stored as false.
        QTest::newRow("ipv6 only for true")
            << QByteArray(R"({"ipv6_enable": "yes"})") << "ipv6_enable" << QByteArray("false");
    }

    void nodeRecord() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, field);
        QFETCH(QByteArray, expected);
        // The parsed entry is dereferenced without a check, so an entry added to the table must be
        // valid JSON. The value then takes the full way through the record: text, Json, Node and
        // back to the stored Json.
        const Json stored = nodeToJson(parseNode(*parseJson(entry)));
        // Since stored is const, indexing cannot create a missing key; the field named by a row
        // has to be one that the stored form writes. dump() keeps the quotes of strings, matching
        // the raw expected text.
        QCOMPARE(QByteArray::fromStdString(stored[toStd(field)].dump()), expected);
        // The stored form reads back as the same record.
        QCOMPARE(toJsonText(nodeToJson(parseNode(stored))), toJsonText(stored));
    }

    // Key order matters because other tests compare whole nodes as text, and the same values in
    // another order would differ there. The list below also catches a key that was added to or
    // dropped from the stored form.
    void storedFormKeepsItsOrder() {
        const Json stored = nodeToJson(parseNode(listNode(QStringLiteral("1"), "free", "us")));
        QStringList keys;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"type", "id", "name", "host", "ip", "status_ip", "port",
                                    "region", "provider", "max_online", "tls_mode", "dns_protocol",
                                    "ipv6_enable", "disable", "ms", "status"}));
        // nodeText is the word Node, a space and the stored JSON, so its beginning depends on type
        // staying the first key.
        QVERIFY(nodeText(parseNode(stored)).startsWith(QStringLiteral("Node {\"type\":\"free\"")));
    }

    void sameNode_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("same");
        // Identity rests on id, host, ip and port. A new name or TLS mode leaves it the same node,
        // so a list that merely renames a node does not count as offering a different one.
        QTest::newRow("name differs") << "name" << true;
        QTest::newRow("tls mode differs") << "tls_mode" << true;
        QTest::newRow("id differs") << "id" << false;
        QTest::newRow("host differs") << "host" << false;
        QTest::newRow("ip differs") << "ip" << false;
        QTest::newRow("port differs") << "port" << false;
    }

    void sameNode() {
        QFETCH(QString, field);
        QFETCH(bool, same);
        const Json entry = listNode(QStringLiteral("1"), "free", "us");
        Json other = entry;
        // Exactly one field differs between the two entries, so the outcome can be put down to
        // that field. Even the port can take this text, because it is stored as text.
        other[toStd(field)] = "changed";
        QCOMPARE(isSameNode(parseNode(entry), parseNode(other)), same);
    }

    // Tiers and regions apart, disabled nodes apart, entries without tier or region dropped,
    // the list kept as received and stored.
    void loadNodesSortsTheList() {
        NodesScope scope;
        // Seven entries with a different fate: 1 and 4 share a tier and region, 2 is offline, 3
        // and 6 open other regions, 5 has a region but no tier, and the plain string is no object
        // at all.
        const Json list = Json::array(
            {listNode("1", "free", "us"), listNode("2", "free", "us", {{"status", "offline"}}),
             listNode("3", "vip", "jp_1"), listNode("4", "free", "us"),
             Json{{"id", "5"}, {"region", "us"}}, "not a node", listNode("6", "free", "de")});
        answerNodeList(scope.service(), list);
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));

        // Within a region the nodes keep the order of the answer. Node 2 lay between 1 and 4 but
        // went to the disabled map under the same tier and region.
        QCOMPARE(idsOf(model.enabledNodes()["free"]["us"]), QStringList({"1", "4"}));
        QCOMPARE(idsOf(model.disabledNodes()["free"]["us"]), QStringList({"2"}));
        QCOMPARE(idsOf(model.enabledNodes()["vip"]["jp_1"]), QStringList({"3"}));
        // Known regions are full region codes, so "jp_1" is kept as it is and not cut to its
        // country "jp".
        QCOMPARE(model.knownRegions(), QSet<QString>({"us", "jp_1", "de"}));
        // The maps sort by code; the service's own order is kept beside them.
        QCOMPARE(model.enabledNodes()["free"].firstKey(), QStringLiteral("de"));
        // Among the free regions "de" sorts first, but node 1 in "us" came first in the answer, so
        // "us" is returned. With no regions to choose from, the result is an empty string.
        QCOMPARE(model.firstInAnswerOrder("free", model.enabledNodes()["free"]),
                 QStringLiteral("us"));
        QCOMPARE(model.firstInAnswerOrder("vip", {}), QString());
        QCOMPARE(toJsonText(model.rawNodes()), toJsonText(list));
        // The stored copy is the raw list, including entry 5 and the string that the maps dropped.
        // It is polled for because the write may finish after the load has.
        QVERIFY(QTest::qWaitFor([&] { return scope.storedJson("nodes") == list; }, 3000));

        // value(0) gives an empty record when nothing was requested, so a missing request fails
        // the comparisons below and does not read outside the list.
        const RecordedRequest request = scope.service().requestsTo(kNodeListPath).value(0);
        const Json params = request.params();
        QCOMPARE(toJsonText(params["node_type"]), QStringLiteral("\"dnode\""));
        QCOMPARE(toJsonText(params["country_code"]), QStringLiteral("\"us\""));
    }

    // With a screen the request carries the session; admins ask as "-admin".
    void loadNodesSendsTheSession() {
        NodesScope scope;
        answerNodeList(scope.service(), Json::array());
        // Tier and admin flag have to be set before the load, because the request is built from
        // them: member type "vip" plus the suffix gives the "vip-admin" checked below.
        scope.session->signIn(QStringLiteral("vip"));
        scope.session->admin = true;
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        const Json params = scope.service().requestsTo(kNodeListPath).value(0).params();
        QCOMPARE(toJsonText(params["token"]), QStringLiteral("\"member-token\""));
        QCOMPARE(toJsonText(params["utype"]), QStringLiteral("\"vip-admin\""));
    }

    // A selected node that went offline survives for an admin only.
    void disabledSelectionSurvivesForAdmins_data() {
        QTest::addColumn<bool>("admin");
        QTest::newRow("admin") << true;
        QTest::newRow("user") << false;
    }

    void disabledSelectionSurvivesForAdmins() {
        QFETCH(bool, admin);
        NodesScope scope;
        scope.session->signIn(QStringLiteral("vip"));
        scope.session->admin = admin;
        const Json node = listNode("1", "free", "us");
        // The selection has to be in storage before makeModel, which is when it is read. Stored
        // later, it would not be the model's selection when the list arrives.
        scope.storeSelection("free", "us", nodeToJson(parseNode(node)));
        // Node 1 comes back with the same identity but offline. The other node lies in "jp", so
        // for a user nothing in "us" can silently take its place and the selection ends empty.
        answerNodeList(scope.service(),
                       Json::array({listNode("1", "free", "us", {{"status", "offline"}}),
                                    listNode("2", "free", "jp")}));
        NodesModel& model = scope.makeModel();
        // Without this check the user's row could pass with a selection that had not been there in
        // the first place.
        QVERIFY(model.selection());
        QVERIFY(awaitTask(model.loadNodes()));
        QCOMPARE(bool(model.selection()), admin);
        if (admin) {
            // Its disable flag changed, so it is stored again with the new flag.
            QVERIFY(model.selection()->selected->disable);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // The selection may be absent from storage, so it is tested before it is read;
                    // until the new flag has been written the poll simply tries again.
                    const auto stored = scope.storedJson("node");
                    return stored && (*stored)["selected"]["disable"] == Json(true);
                },
                3000));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !scope.storedJson("node"); }, 3000));
        }
    }

    // The model goes while the check of the selection waits for the node settings it re-stores
    // (an admin's selected node went offline): the check ends without touching it.
    void modelDeletedWhileTheSelectionIsChecked() {
        NodesScope scope;
        scope.session->signIn(QStringLiteral("vip"));
        scope.session->admin = true;
        const Json node = listNode("1", "free", "us");
        scope.storeSelection("free", "us", nodeToJson(parseNode(node)));
        answerNodeList(scope.service(),
                       Json::array({listNode("1", "free", "us", {{"status", "offline"}})}));
        NodesModel& model = scope.makeModel();
        // The held settings stop the caller in mid-work: held counts who is waiting and release
        // lets them go on. The test keeps its own shared pointer because it still needs release
        // after the model is gone.
        auto settingsHeld = std::make_shared<HeldNodeSettings>();
        scope.connection().context().setTunnelOperations(settingsHeld);
        // The task is kept and not awaited, so that the model can be deleted in the middle of it.
        // The settings above must already be installed, or the check would run through without
        // stopping.
        auto load = model.loadNodes(std::nullopt, false, true);
        // Only once something is held has the check reached its wait. Deleting the model earlier
        // would test a different moment.
        QVERIFY(QTest::qWaitFor([&] { return settingsHeld->held > 0; }, 5000));
        // The deletion must come before the release, so that the check wakes up with its model
        // gone. From here on the reference called model is dangling and must not be used.
        scope.deleteModel();
        settingsHeld->release.complete();
        // The load still has to come to an end of its own; a check that waited on for the deleted
        // model would make this fail.
        QVERIFY(awaitTask(std::move(load)));
    }

    // The model restores the stored selection as soon as it exists.
    void restoresTheStoredSelectionAtOnce() {
        NodesScope scope;
        const Json node = nodeToJson(parseNode(listNode("1", "vip", "sg")));
        scope.storeSelection("vip", "sg", node);
        // No list is loaded in this test, so whatever the model holds right after makeModel can
        // come from storage alone.
        NodesModel& model = scope.makeModel();
        QVERIFY(model.selection());
        QCOMPARE(model.selection()->type, QStringLiteral("vip"));
        QCOMPARE(model.selection()->region, QStringLiteral("sg"));
        QCOMPARE(toJsonText(nodeToJson(*model.selection()->selected)), toJsonText(node));
        QCOMPARE(toJsonText(model.selectedNodeJson().value_or(Json())), toJsonText(node));
    }

    // A stored node that is no longer offered is cleared, and another node of its region is
    // chosen silently among those that answer.
    void vanishedSelectionIsReplacedSilently() {
        NodesScope scope;
        auto& nodes = scope.startTestNodes(2);
        // The id "gone" is missing from the answer below, while both offered nodes share its tier
        // and region and listen on real ports, so a probe can reach them.
        scope.storeSelection("free", "us", nodeToJson(parseNode(listNode("gone", "free", "us"))));
        answerNodeList(scope.service(),
                       Json::array({nodeEntry("1", "free", "us", nodes[0]->port()),
                                    nodeEntry("2", "free", "us", nodes[1]->port())}));
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes(std::nullopt, false, true)));
        // A selection may exist without a chosen node, so both are required before the node is
        // read below.
        QVERIFY(QTest::qWaitFor([&] { return model.selection() && model.selection()->selected; },
                                8000));
        const QString chosen = model.selection()->selected->id.value_or(QString());
        // Both nodes answer, and which of them wins is not fixed, so either id is accepted; the
        // message shows the id if it is neither.
        QVERIFY2(chosen == "1" || chosen == "2", qPrintable(chosen));
        QCOMPARE(model.selection()->region, QStringLiteral("us"));
        // The probe's state is what the selection now carries.
        QCOMPARE(model.selection()->selected->dnsProtocol, std::optional<QString>("udp"));
        QVERIFY(!nodes[0]->stateQueries().empty() || !nodes[1]->stateQueries().empty());
        // No recorded screen call at all is what silent means here: a tap by the user, in
        // contrast, leaves calls such as "progress" and "back".
        QVERIFY(scope.screens->calls.isEmpty());
    }

    // The country moves while the list loads: exactly one forced reload, for the new country.
    void countryChangeReloadsOnce() {
        NodesScope scope;
        int served = 0;
        auto country = scope.country;
        // The first request is sent for "us" and moves the country to "jp" before its answer goes
        // out, so the model finds another country when the list arrives. The second request leaves
        // the country alone, so a third one has no reason to follow.
        scope.service().handle(kNodeListPath, [&served, country](const RecordedRequest&) {
            if (++served == 1)
                country->code = QStringLiteral("jp");
            return FakeAnswer::json(Json{{"status", "ok"}, {"node_list", Json::array()}});
        });
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        const auto requests = scope.service().requestsTo(kNodeListPath);
        // The count comes before the indexing: a failed QCOMPARE leaves the test, so requests[1]
        // is not read when there was just one request.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(toJsonText(requests[0].params()["country_code"]), QStringLiteral("\"us\""));
        QCOMPARE(toJsonText(requests[1].params()["country_code"]), QStringLiteral("\"jp\""));
    }

    // An empty automatic country is detected before the request; a known one only when no
    // detection was made yet, without waiting.
    void countryIsDetectedFirst() {
        NodesScope scope;
        answerNodeList(scope.service(), Json::array());
        scope.country->code.clear();
        scope.country->automatic = true;
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        QCOMPARE(scope.country->detections, 1);
        QVERIFY(awaitTask(model.loadNodes(std::nullopt, true)));
        // Still no code, still automatic: detected again.
        QCOMPARE(scope.country->detections, 2);
    }

    // A fresh list is not fetched again within its age; without a host the stored list serves.
    void freshnessAndStoredFallback() {
        NodesScope scope;
        answerNodeList(scope.service(), Json::array({listNode("1", "free", "us")}));
        NodesModel& model = scope.makeModel();
        // The first call finds nothing and fetches; the second finds a list younger than a minute
        // and sends no request, which leaves one in total.
        QVERIFY(awaitTask(model.loadNodes(std::chrono::minutes(1))));
        QVERIFY(awaitTask(model.loadNodes(std::chrono::minutes(1))));
        QCOMPARE(scope.service().requestsTo(kNodeListPath).size(), 1);
        // The stored copy must exist before the host starts to fail, since the fallback has
        // nothing else to read from.
        QVERIFY(QTest::qWaitFor([&] { return bool(scope.storedJson("nodes")); }, 3000));

        // The host fails and no host is chosen any more: the stored copy comes back.
        scope.service().handle(kNodeListPath, [](const RecordedRequest&) {
            return FakeAnswer::json(Json{{"code", 500}}, 500);
        });
        apiEnvironment().hostChosen = false;
        QVERIFY(awaitTask(model.loadNodes(std::nullopt, true)));
        QCOMPARE(idsOf(model.enabledNodes()["free"]["us"]), QStringList({"1"}));
    }

    // A failing list keeps what the model had and still loads the region data.
    void failureKeepsTheList() {
        NodesScope scope;
        answerNodeList(scope.service(), Json::array({listNode("1", "free", "us")}));
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        scope.service().handle(kNodeListPath, [](const RecordedRequest&) {
            // Here the service answers but reports a failure in the body, unlike the error status
            // used in freshnessAndStoredFallback.
            return FakeAnswer::json(Json{{"status", "fail"}, {"reason", "no nodes"}});
        });
        QVERIFY(awaitTask(model.loadNodes(std::nullopt, true)));
        QCOMPARE(idsOf(model.enabledNodes()["free"]["us"]), QStringList({"1"}));
        // The loading flag has to be cleared after a failure too, because the screen's loading
        // line follows it and would otherwise stay visible.
        QVERIFY(!isLoading(*scope.client, QStringLiteral("node_list")));
    }

    void regionFlags_data() {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("expected");
        // "brand" is a marker and not a path: the real path depends on the brand in use, so
        // regionFlags puts it in while the row runs.
        const QString brand = QStringLiteral("brand");
        QTest::newRow("country") << "us"
                                 << "assets/images/flag/us.png";
        // The country is the part before the underscore, in lower case: "JP_2" gives "jp" and so
        // jp.png. "tw_x" goes the same way to "tw" and is then shown as "cn".
        QTest::newRow("suffix and case") << "JP_2"
                                         << "assets/images/flag/jp.png";
        QTest::newRow("tw shows cn") << "tw_x"
                                     << "assets/images/flag/cn.png";
        QTest::newRow("no flag image") << "zz_1" << brand;
        // Text that is no plain country code must not become part of an asset path; it gets the
        // brand's flag, as the empty region does.
        QTest::newRow("path characters") << "../../x" << brand;
        QTest::newRow("empty") << "" << brand;
    }

    void regionFlags() {
        QFETCH(QString, region);
        QFETCH(QString, expected);
        NodesScope scope;
        // Loading a node in "zz_1" is what makes the model notice that "zz" has no picture. It
        // remembers the country part and not the region code.
        answerNodeList(scope.service(), Json::array({listNode("1", "free", "zz_1")}));
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        QVERIFY(model.regionsWithoutFlag().contains("zz"));
        if (expected == QLatin1String("brand"))
            expected = brandAssetPath(QStringLiteral("assets/images/alias/{{source}}/flag.png"));
        QCOMPARE(model.regionFlagAsset(region), expected);
    }

    // Region names of the current language after a node load, the weights from the extras;
    // once names are stored, a later load fills in the other built-in language too.
    void regionNamesAndWeights() {
        NodesScope scope;
        answerNodeList(scope.service(), Json::array({listNode("1", "free", "us")}));
        answerRegionNames(scope.service(), Json{{"en", {{"us", "United States"}, {"jp", "Japan"}}},
                                                {"zh_hans", {{"us", "美国"}, {"jp", "日本"}}}});
        // The weight may come as text or as a number: "2" reads 2 and 1 reads 1. "sg" brings none
        // and gets 0, yet still counts as one of the three weights waited for below.
        answerRegionExtras(scope.service(),
                           Json{{"us", {{"weight", "2"}}}, {"jp", {{"weight", 1}}}, {"sg", {}}});
        NodesModel& model = scope.makeModel();
        QVERIFY(awaitTask(model.loadNodes()));
        // Names and weights come in separate answers that may both arrive after the load itself
        // has ended, so the poll asks for the two together.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return model.regionNames().value("en").value("jp") == QStringLiteral("Japan") &&
                       model.regionWeights().size() == 3;
            },
            5000));
        QCOMPARE(model.regionWeights().value("us"), 2);
        QCOMPARE(model.regionWeights().value("jp"), 1);
        QCOMPARE(model.regionWeights().value("sg"), 0);
        // Absent storage reads as an empty object, so a lookup made too early gives null and the
        // polls below go on waiting.
        const auto storedNames = [&scope] {
            return scope.storedJson("remoteRegions").value_or(Json::object());
        };
        QVERIFY(
            QTest::qWaitFor([&] { return storedNames()["en"]["us"] == "United States"; }, 3000));
        // The first round stores just the current language, so zh_hans must still be missing at
        // this point.
        QVERIFY(!storedNames().contains("zh_hans"));
        QVERIFY(QTest::qWaitFor([&] { return bool(scope.storedJson("regionData")); }, 3000));

        QVERIFY(awaitTask(model.loadRegionNames(true)));
        QCOMPARE(model.regionNames().value("zh_hans").value("jp"), QStringLiteral("日本"));
        QVERIFY(QTest::qWaitFor([&] { return storedNames()["zh_hans"]["us"] == "美国"; }, 3000));
        // Adding the second language must merge into the stored names and leave the entries of the
        // first as they were.
        QCOMPARE(toJsonText(storedNames()["en"]),
                 toJsonText(Json{{"us", "United States"}, {"jp", "Japan"}}));
    }

    // The first list never forces the region names again; a later list with other regions
    // does, while the same regions do not.
    void regionChangeReloadsNames() {
        NodesScope scope;
        Json list = Json::array({listNode("1", "free", "us")});
        // The list is captured by reference, so a node pushed to it later appears in the next
        // answer without a new handler.
        scope.service().handle(kNodeListPath, [&list](const RecordedRequest&) {
            return FakeAnswer::json(Json{{"status", "ok"}, {"node_list", list}});
        });
        answerRegionNames(scope.service(),
                          Json{{"en", {{"us", "United States"}}}, {"zh_hans", {{"us", "美国"}}}});
        NodesModel& model = scope.makeModel();
        const auto namesAsked = [&scope] {
            return scope.service().requestsTo(kRegionNamesPath).size();
        };
        QVERIFY(awaitTask(model.loadNodes()));
        QVERIFY(QTest::qWaitFor([&] { return namesAsked() == 1; }, 3000));
        QVERIFY(awaitTask(model.loadNodes(std::nullopt, true)));
        // The names would be asked for right after the load: give that the time.
        QTest::qWait(200);
        QCOMPARE(namesAsked(), 1);
        // Forced for the current language; the other one, not stored yet, follows.
        list.push_back(listNode("2", "free", "jp"));
        QVERIFY(awaitTask(model.loadNodes(std::nullopt, true)));
        // The regions went from "us" to "us" and "jp". That adds one request for the current
        // language and one for the language not yet stored, so the single request so far becomes
        // three.
        QVERIFY(QTest::qWaitFor([&] { return namesAsked() == 3; }, 3000));
        const auto requests = scope.service().requestsTo(kRegionNamesPath);
        QCOMPARE(toJsonText(requests[2].params()["lang"]), QStringLiteral("\"zh_hans\""));
    }

    // Selecting stores the choice and pushes the node settings; clearing needs a chosen host.
    void selectAndClear() {
        NodesScope scope;
        NodesModel& model = scope.makeModel();
        const Node node = parseNode(listNode("1", "regular", "jp"));
        // The outer optional tells whether the task finished at all and the inner bool whether the
        // node was selected, so both are checked at once.
        QCOMPARE(awaitTask(model.selectNode("regular", "jp", node)), std::optional<bool>(true));
        QVERIFY(QTest::qWaitFor([&] { return bool(scope.storedJson("node")); }, 3000));
        QCOMPARE(toJsonText((*scope.storedJson("node"))["selected"]), toJsonText(nodeToJson(node)));

        // Without a chosen host the clearing still finishes, but it leaves the selection where it
        // was. Setting the flag back afterwards lets the same call take effect.
        apiEnvironment().hostChosen = false;
        QVERIFY(awaitTask(model.clearNodeSelection()));
        QVERIFY(model.selection());
        apiEnvironment().hostChosen = true;
        QVERIFY(awaitTask(model.clearNodeSelection()));
        QVERIFY(!model.selection());
        // Storage is read without polling: the stored selection must be gone by the time the
        // clearing task ends.
        QVERIFY(!scope.storedJson("node"));
    }
};

// Q_OBJECT stands in a source file here, so the moc output has to be included after the class
// definition; without it the program would not link.
TESK_TEST(NodesModelTest)
#include "tst_nodes_model.moc"
