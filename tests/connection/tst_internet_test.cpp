// The internet test after a connect, through the recording stand-in library in system-tunnel
// mode (the fetches go straight to the test addresses, as through a system tunnel), with the
// test addresses on a fake service over loopback.

#include "connection_fixture.h"

#include "connection/app_context.h"
#include "connection/tunnel_operations.h"

#include "support/await_task.h"
#include "support/fake_hosts.h"
#include "support/fake_service.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::SilentHost;
using tesk::test::connection::DirectTestConnection;

// Runs a connect and judges the internet test by what it leaves behind: the states its listeners
// heard, the paths that reached the fake service and the fastest address kept for the node. The
// connection and both hosts are built anew for each row, so no request log or stored result
// carries over.
class InternetTestTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DirectTestConnection> connection;
    // Borrowed from `connection`, so it is valid only between init() and cleanup().
    FakeService* service = nullptr;
    std::unique_ptr<SilentHost> silent;

    AppContext& context() { return connection->context(); }

    // "path:delay" answers 204 after the delay (ms); "path:hang" is on a host that never
    // answers, so its fetch fails at the fetch limit (shortened to 2 s).
    QString serve(const QString& entry) {
        // The part before the colon is the path and the rest is the behaviour: "a:100" gives "/a"
        // answering after 100 ms, "a:hang" gives "/a" on the silent host.
        const QString path = u'/' + entry.section(u':', 0, 0);
        const QString how = entry.section(u':', 1);
        if (how == QLatin1String("hang"))
            return silent->baseUrl() + path;
        FakeAnswer answer = FakeAnswer::empty(204);
        answer.delayMs = how.toInt();
        service->answer(path, answer);
        return service->baseUrl() + path;
    }

    // The paths in the order the fake service received them, without the leading slash. Addresses
    // on the silent host never show up here, which is why rows with hanging addresses expect fewer
    // paths than they list.
    QStringList fetchedPaths() const {
        QStringList paths;
        for (const auto& request : service->requests())
            paths << QString::fromUtf8(request.path).mid(1);
        return paths;
    }

private slots:
    void init() {
        connection = std::make_unique<DirectTestConnection>();
        QVERIFY(connection->start());
        service = &connection->service();
        silent = std::make_unique<SilentHost>();
        QVERIFY(silent->start());
    }

    void cleanup() {
        // No test of this case may outlive it.
        QVERIFY(connection->testsEnded());
        silent.reset();
        service = nullptr;
        connection.reset();
    }

    void connectRunsTheTest_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("addresses");
        // "" none, else "path:duration" stored as the node's fastest result.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("disconnectOnFailure");
        // The internet state as the connect returns.
        QTest::addColumn<int>("atOnce");
        // The internet states the listeners saw, in order (repeats folded).
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<bool>("staysUp");
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QString>("fastest");

        // The connect itself passes through 0 before it is verified, so the listeners see 0 and
        // then 1 although nothing is fetched.
        QTest::newRow("disabled: verified at once")
            << false << QStringList{"a:0"} << "" << false << false << 1 << QList<int>{0, 1} << true
            << QStringList{} << "";
        // a answers after 100 ms, inside the 1 s, so b is not asked although it would be faster.
        QTest::newRow("first answer within 1 s ends the pass")
            << true << QStringList{"a:100", "b:0"} << "" << false << false << 0 << QList<int>{0, 1}
            << true << QStringList{"a"} << "a";
        // a is still silent after 1 s, so b is asked too and its 80 ms answer comes in before a's
        // 1500 ms one. The late answer of a must not replace b in the record.
        QTest::newRow("1.5 s first, 80 ms second: the second verifies and stays fastest")
            << true << QStringList{"a:1500", "b:80"} << "" << false << false << 0
            << QList<int>{0, 1} << true << QStringList{"a", "b"} << "b";
        // The stored 50 ms allow b 1050 ms, and its 600 ms fit. Only b is fetched, although a
        // stands first in the list and answers faster. A reconnect starts from state 1, not 0.
        QTest::newRow("stored fastest answers within its duration + 1 s")
            << true << QStringList{"a:0", "b:600"} << "b:50" << true << false << 1 << QList<int>{1}
            << true << QStringList{"b"} << "b";
        // "gone" matches no listed address, so it is not fetched. The state is already -1 when the
        // connect returns and goes back to 1 once a answers.
        QTest::newRow("stored address no longer listed: failed until one answers")
            << true << QStringList{"a:0"} << "gone:50" << true << false << -1
            << QList<int>{1, -1, 1} << true << QStringList{"a"} << "a";
        // a is on the silent host, so its fetch leaves no trace in the list of paths. The answer
        // from b then also takes over the record that named a.
        QTest::newRow("stored address fails: failed until another answers")
            << true << QStringList{"a:hang", "b:0"} << "a:50" << true << false << 1
            << QList<int>{1, -1, 1} << true << QStringList{"b"} << "b";
        QTest::newRow("no answer, stay up: failed")
            << true << QStringList{"a:hang", "b:hang"} << "" << false << false << 0
            << QList<int>{0, -1} << true << QStringList{} << "";
        // The listener notes states only while the tunnel is up, and no failed state is announced
        // before the tunnel goes, so 0 is the only one seen.
        QTest::newRow("no answer, disconnect on failure: stopped")
            << true << QStringList{"a:hang"} << "" << false << true << 0 << QList<int>{0} << false
            << QStringList{} << "";
    }

    void connectRunsTheTest() {
        QFETCH(bool, enabled);
        QFETCH(QStringList, addresses);
        QFETCH(QString, stored);
        QFETCH(bool, reconnect);
        QFETCH(bool, disconnectOnFailure);
        QFETCH(int, atOnce);
        QFETCH(QList<int>, states);
        QFETCH(bool, staysUp);
        QFETCH(QStringList, fetched);
        QFETCH(QString, fastest);

        auto& settings = internetTestSettings();
        // The settings are shared by the whole process, so the addresses of the row before are
        // still in them.
        settings.domains.clear();
        for (const QString& entry : addresses)
            settings.domains << serve(entry);
        settings.enabled = enabled;
        settings.disconnectOnFailure = disconnectOnFailure;
        if (!stored.isEmpty()) {
            // The listed address of that path, or one that is no longer listed.
            const QString path = u'/' + stored.section(u':', 0, 0);
            // Starts from an address on the fake service, which stays in use for a path that is
            // not listed. A listed one replaces it, which matters for a hanging entry: its address
            // has the silent host's base, not the service's.
            QString host = service->baseUrl() + path;
            for (const QString& domain : settings.domains) {
                if (domain.endsWith(path))
                    host = domain;
            }
            context().setProbeResult(
                context().nodeSettingsKey(),
                Json{{"host", toStd(host)}, {"duration", stored.section(u':', 1).toInt()}});
        }

        QList<int> seen;
        // Gone with this function, so that a late announcement never writes to `seen`.
        QObject listener;
        // Connected before the connect starts, so that the first state is caught. Several changes
        // may be announced under one state; comparing with the last entry folds them into one.
        QObject::connect(&context(), &AppContext::changed, &listener, [&] {
            if (context().isTunneled() &&
                (seen.isEmpty() || seen.last() != int(context().internetState())))
                seen << int(context().internetState());
        });
        QVERIFY(awaitTask(context().connect(reconnect)));
        // Read before anything else turns the event loop, as a test still under way could move the
        // state on.
        QCOMPARE(int(context().internetState()), atOnce);
        QVERIFY(QTest::qWaitFor([&] { return context().internetTestsInFlight() == 0; }, 10000));
        // The end of the last test does not by itself say that the tunnel is down, so the
        // disconnect gets a wait of its own.
        if (!staysUp)
            QVERIFY(QTest::qWaitFor([&] { return !context().isTunneled(); }, 5000));

        QCOMPARE(seen, states);
        QCOMPARE(context().isTunneled(), staysUp);
        QCOMPARE(fetchedPaths(), fetched);
        // The record is kept under the node's settings key, the same one the stored result was
        // written to above.
        const Json record = context().probeResults().value(context().nodeSettingsKey());
        QCOMPARE(jsonString(record, "host"),
                 fastest.isEmpty() ? QString() : service->baseUrl() + u'/' + fastest);
    }

    void onlyAForcedTestOverlapsAnother() {
        auto& settings = internetTestSettings();
        // The 600 ms keep the first test in flight while the next two attempts are made.
        settings.domains = {serve(QStringLiteral("slow:600"))};
        settings.enabled = true;
        QVERIFY(awaitTask(context().connect()));
        QCOMPARE(context().internetTestsInFlight(), 1);
        // The return to the foreground: not forced, so nothing more starts.
        context().refreshConnectionState(std::nullopt, true);
        QCOMPARE(context().internetTestsInFlight(), 1);
        // The `true` forces a second test while the first may still be waiting for its answer.
        QVERIFY(awaitTask(context().tunnelOperations().runInternetTest(context(), true)));
        QVERIFY(QTest::qWaitFor([&] { return context().internetTestsInFlight() == 0; }, 5000));
        // Two fetches of the one address: one from the connect and one from the forced test, none
        // from the return to the foreground.
        QCOMPARE(fetchedPaths(), QStringList({"slow", "slow"}));
        QCOMPARE(context().internetState(), InternetState::Verified);
    }
};

TESK_TEST(InternetTestTest)
#include "tst_internet_test.moc"
