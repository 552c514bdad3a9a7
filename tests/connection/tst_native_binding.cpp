#include "connection_fixture.h"

#include "connection/native_binding.h"
#include "connection/native_library.h"
#include "core/crypto.h"
#include "core/device_identity.h"
#include "core/secure_store.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::currentThreadHash;
using tesk::test::connection::FakeCore;

namespace {

// The logged call with all its arguments. It is compared as one string, so a change in the
// identity values or their quoting shows up.
const char* const kTunnelInit =
    "TunnelInit(tesk,desk-7,windows,22h2,\"windows 10 pro\" 10.0 (build 19045))";

// The key the library is asked with, looked up in the settings so that the tests follow the
// configured keys.
QString propertyKey(const char* name) {
    return jsonString(settings().value("nativePropertyKeys"), name);
}

} // namespace

class NativeBindingTest : public QObject {
    Q_OBJECT

    const FakeCore& fake() const { return FakeCore::complete(); }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the whole case, so the tests below may take both
        // libraries as loaded.
        QVERIFY2(FakeCore::complete().loaded(), "the stand-in library did not load");
        QVERIFY2(FakeCore::partial().loaded(), "the partial stand-in library did not load");
    }

    void init() {
        FakeCore::complete().reset();
        FakeCore::partial().reset();
    }

    void cleanup() {
        FakeCore::complete().reset();
        FakeCore::partial().reset();
    }

    void bindsInOrderAndStartsOneLoop_data() {
        QTest::addColumn<bool>("proxyOnly");
        QTest::addColumn<bool>("arm64");
        QTest::addColumn<QStringList>("expected");

        // The platform picks the loop: a proxy-only one starts the proxy loop, any other the
        // combined loop. The device identifier is asked for after that.
        QTest::newRow("proxy-only platform")
            << true << false
            << QStringList{kTunnelInit, "ProxyNewLoopWithoutStatus()", "GetDeviceID()"};
        QTest::newRow("system tunnel")
            << false << false
            << QStringList{kTunnelInit, "TunnelAndProxyNewLoopWithoutStatus()", "GetDeviceID()"};
        // On arm64 TunnelInit is not called, yet it is still bound, as the checks in the test body
        // demand for every row.
        QTest::newRow("arm64, system tunnel")
            << false << true
            << QStringList{"TunnelAndProxyNewLoopWithoutStatus()", "GetDeviceID()"};
        QTest::newRow("arm64, proxy-only platform")
            << true << true << QStringList{"ProxyNewLoopWithoutStatus()", "GetDeviceID()"};
    }

    void bindsInOrderAndStartsOneLoop() {
        QFETCH(bool, proxyOnly);
        QFETCH(bool, arm64);
        QFETCH(QStringList, expected);
        ConnectionScope scope;
        // Set before the bind, which reads both flags to choose the functions and calls.
        deviceIdentity().proxyOnlyPlatform = proxyOnly;
        deviceIdentity().arm64Machine = arm64;
        // A long delay keeps the property queries out of this log.
        QVERIFY(scope.bind(fake().path(), 60s));

        // The whole log is compared, so a second loop or a call out of order fails as well.
        QCOMPARE(fake().calls(), expected);
        auto& native = scope.context().native();
        QVERIFY(native.TunnelInit.isBound());
        // Just one of the two loops is bound, and TunnelOn and TunnelOff go with the combined one.
        QCOMPARE(native.ProxyNewLoopWithoutStatus.isBound(), proxyOnly);
        QCOMPARE(native.TunnelAndProxyNewLoopWithoutStatus.isBound(), !proxyOnly);
        QCOMPARE(native.TunnelOn.isBound(), !proxyOnly);
        QCOMPARE(native.TunnelOff.isBound(), !proxyOnly);
        for (const bool bound : {native.TunnelOption.isBound(), native.ProxyOn.isBound(),
                                 native.ProxyOff.isBound(), native.GetDeviceID.isBound(),
                                 native.TunnelVersion.isBound(), native.RepairNetwork.isBound()})
            QVERIFY(bound);
        // True although the 60 s are still running: it says that there is a readiness to wait for,
        // not that it has come.
        QVERIFY(scope.context().hasNativeReady());
        QVERIFY(scope.context().nativeBinding().isCompleted());
    }

    void deviceIdentifierComesFromTheLibraryOnlyWhenNoneIsStored_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("expected");

        // The identifier is the MD5 of the library's answer in hex, not the raw answer.
        const QString hashed = crypto::md5Hex("machine-42");
        // With a stored identifier the bind neither asks the library nor touches the identity, so
        // the value from the start stays and the stored one does not appear.
        QTest::newRow("stored") << std::optional<QString>("1f0e3dad99908345f7439f8ffabdffc4")
                                << QByteArray("machine-42") << false << "identity-from-start";
        QTest::newRow("none stored")
            << std::optional<QString>() << QByteArray("machine-42") << true << hashed;
        // An empty stored value counts as none.
        QTest::newRow("stored empty")
            << std::optional<QString>("") << QByteArray("machine-42") << true << hashed;
        // An empty answer is not hashed; the identity keeps its value from the start.
        QTest::newRow("library answers nothing")
            << std::optional<QString>() << QByteArray() << true << "identity-from-start";
    }

    void deviceIdentifierComesFromTheLibraryOnlyWhenNoneIsStored() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QByteArray, answer);
        QFETCH(bool, asked);
        QFETCH(QString, expected);
        ConnectionScope scope;
        // Fails both when the write does not finish in time and when it reports no success.
        if (stored)
            QVERIFY(awaitTask(secureWrite(*stored, QStringLiteral("deviceID"))).value_or(false));
        // The library is asked for the identifier during the bind, so the answer has to be in
        // place first.
        fake().set("deviceId", answer);
        QVERIFY(scope.bind(fake().path(), 60s));

        QCOMPARE(fake().callsOf({"GetDeviceID"}).size(), asked ? 1 : 0);
        QCOMPARE(deviceIdentity().deviceId, expected);
        // Storing the identifier is the device identity's business, after the binding.
        if (!stored)
            QVERIFY(!scope.store().entries.contains(QStringLiteral("deviceID")));
    }

    void securityPropertiesAreAskedForAfterReadiness() {
        ConnectionScope scope;
        // The answers go in under the configured keys, before the bind starts the 50 ms delay.
        fake().set(("property." + propertyKey("securityVersion")).toUtf8(), "sv-1");
        fake().set(("property." + propertyKey("sign")).toUtf8(), "sign-1");
        QVERIFY(scope.bind(fake().path(), 50ms));
        auto& context = scope.context();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !context.nativeSecurityVersion().isEmpty() &&
                       !context.nativeSign().isEmpty();
            },
            15000));
        QCOMPARE(context.nativeSecurityVersion(), QStringLiteral("sv-1"));
        QCOMPARE(context.nativeSign(), QStringLiteral("sign-1"));
        // One query for each property, the security version before the signature.
        QCOMPARE(fake().callsOf({"TunnelProperty"}),
                 QStringList({"TunnelProperty(" + propertyKey("securityVersion") + ")",
                              "TunnelProperty(" + propertyKey("sign") + ")"}));

        // Both known: nothing more to ask.
        QVERIFY(awaitTask(loadNativeSecurityProperties(context)));
        QCOMPARE(fake().callsOf({"TunnelProperty"}).size(), 2);
    }

    void aFailedPropertyQueryIsAskedAgainLater() {
        ConnectionScope scope;
        // From here on the property queries yield no value, which must not be stored as an answer.
        fake().set("propertyNull", "1");
        QVERIFY(scope.bind(fake().path(), 20ms));
        auto& context = scope.context();
        // These two are the queries the bind sends by itself after the delay.
        QVERIFY(
            QTest::qWaitFor([&] { return fake().callsOf({"TunnelProperty"}).size() == 2; }, 15000));
        QVERIFY(awaitTask(loadNativeSecurityProperties(context)));
        // Both values are still empty, so both are asked for again: 2 + 2 = 4.
        QCOMPARE(fake().callsOf({"TunnelProperty"}).size(), 4);
        QCOMPARE(context.nativeSecurityVersion(), QString());
        QCOMPARE(context.nativeSign(), QString());

        // The guest sign-in's next query gets the answers.
        fake().set("propertyNull", "0");
        QVERIFY(awaitTask(loadNativeSecurityProperties(context)));
        QCOMPARE(context.nativeSecurityVersion(),
                 QStringLiteral("answer-") + propertyKey("securityVersion"));
        QCOMPARE(context.nativeSign(), QStringLiteral("answer-") + propertyKey("sign"));
    }

    void versionAnswersAtOncePropertyWaitsForReadiness() {
        ConnectionScope scope;
        QVERIFY(scope.bind(fake().path(), 60s));
        auto& context = scope.context();
        // Readiness under the test's control.
        Completer<> ready;
        // Has to follow the bind, which puts its own readiness into the context.
        context.setNativeReady(ready);
        bool propertyDone = false;
        std::optional<QString> property;
        // Started without waiting for it, so that the version can be asked for while this one is
        // held back.
        getTunnelProperty(context, QStringLiteral("k1")).then([&](std::optional<QString> answer) {
            property = answer;
            propertyDone = true;
        });

        // The outer optional says whether the task finished in time, the inner one whether the
        // library gave an answer.
        const std::optional<std::optional<QString>> version = awaitTask(getTunnelVersion(context));
        QVERIFY(version.has_value());
        QCOMPARE(*version, std::optional<QString>("fake-core 0.1"));
        QVERIFY(!propertyDone);
        // The query is held back before the library, not merely slow to answer.
        QVERIFY(fake().callsOf({"TunnelProperty"}).isEmpty());

        ready.complete();
        QVERIFY(QTest::qWaitFor([&] { return propertyDone; }, 15000));
        QCOMPARE(property, std::optional<QString>("answer-k1"));
    }

    void aLibraryThatCannotBeOpenedBindsNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/folder/libcore.so");
        // A bare name would be looked up on the search path; it is refused instead, although
        // a file of that name lies beside the test.
        QTest::newRow("bare name") << QFileInfo(FakeCore::complete().path()).fileName();
        QTest::newRow("relative path")
            << QStringLiteral("./") + QFileInfo(FakeCore::complete().path()).fileName();
    }

    void aLibraryThatCannotBeOpenedBindsNothing() {
        QFETCH(QString, path);
        ConnectionScope scope;
        // The bind counts as finished even when nothing could be opened; the failure shows in what
        // is left unbound.
        QVERIFY(scope.bind(path, 60s));
        auto& context = scope.context();
        // Completed nonetheless, so that whoever waits for the binding goes on.
        QVERIFY(context.nativeBinding().isCompleted());
        QVERIFY(!context.native().TunnelInit.isBound());
        QVERIFY(!context.hasNativeReady());
        QVERIFY(fake().calls().isEmpty());
        QCOMPARE(deviceIdentity().deviceId, QStringLiteral("identity-from-start"));
        // The task finishes with an empty answer instead of waiting for a library that will not
        // come.
        QCOMPARE(awaitTask(getTunnelVersion(context)),
                 std::optional<std::optional<QString>>(std::optional<QString>()));
    }

    void bindingStopsAtAMissingFunction() {
        ConnectionScope scope;
        const FakeCore& partial = FakeCore::partial();
        QVERIFY(scope.bind(partial.path(), 60s));
        auto& context = scope.context();
        auto& native = context.native();
        // Only these three are picked from the log, as property queries may be in it already.
        // GetDeviceID is missing because the binding stopped before it.
        QCOMPARE(partial.callsOf({"TunnelInit", "ProxyNewLoopWithoutStatus", "GetDeviceID"}),
                 QStringList({kTunnelInit, "ProxyNewLoopWithoutStatus()"}));
        // What was bound before the missing ProxyOn stays usable; GetDeviceID, which comes after
        // it, stays unbound.
        QVERIFY(native.TunnelOption.isBound());
        QVERIFY(native.ProxyNewLoopWithoutStatus.isBound());
        QVERIFY(!native.ProxyOn.isBound());
        QVERIFY(!native.GetDeviceID.isBound());
        // The failure came before the readiness delay: later calls do not wait, so the
        // property queries have gone out already.
        QVERIFY(!context.hasNativeReady());
        QVERIFY(QTest::qWaitFor([&] { return !context.nativeSign().isEmpty(); }, 15000));
        QVERIFY(context.nativeBinding().isCompleted());
        QCOMPARE(deviceIdentity().deviceId, QStringLiteral("identity-from-start"));
    }

    void callsRunInOrderOnOneThreadWhileTheWindowStaysLive() {
        ConnectionScope scope;
        QVERIFY(scope.bind(fake().path(), 0ms));
        auto& context = scope.context();
        // Set after the bind, so that the next ProxyOn, the one from the connect, stays inside the
        // library until released.
        fake().set("hold", "ProxyOn");
        bool connected = false;
        context.connect().then([&] { connected = true; });
        // Until the library is really inside ProxyOn, the checks below would prove nothing about a
        // busy core.
        QVERIFY(QTest::qWaitFor([&] { return fake().holding(); }, 15000));

        // The core is busy; the GUI thread still runs its events.
        bool ticked = false;
        // A zero timer fires only if the GUI thread gets back to its event loop, so a connect that
        // blocked this thread would fail here.
        QTimer::singleShot(0, [&] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked; }, 5000));
        QVERIFY(!connected);
        QVERIFY(!context.isTunneled());

        fake().release();
        QVERIFY(QTest::qWaitFor([&] { return connected; }, 15000));
        QVERIFY(context.isTunneled());
        // A caller that cannot await is served on the same thread, in the same order.
        QVERIFY(awaitTask(context.readCoreDeviceId()).has_value());
        QVERIFY(awaitTask(context.disconnect()));

        // All calls of the test, from the bind to the disconnect, came in on one thread, and the
        // next check shows that it is not this one.
        QCOMPARE(fake().threadCount(), 1);
        QVERIFY(fake().lastThread() != currentThreadHash());
        const QStringList calls = fake().callsOf({"ProxyOn", "GetDeviceID", "ProxyOff"});
        // The bind has already logged a GetDeviceID of its own, so only the last three entries
        // belong to this sequence.
        QCOMPARE(calls.mid(calls.size() - 3),
                 QStringList({"ProxyOn()", "GetDeviceID()", "ProxyOff()"}));
    }

    void nodeHealthIsWatchedWhileConnected() {
        ConnectionScope scope;
        QVERIFY(scope.bind(fake().path(), 0ms));
        auto& context = scope.context();
        // Healthy before the connect, so that the first question finds nothing to announce.
        fake().set("property.NodeHealth", "ok");
        constexpr auto kInterval = 20ms;
        NodeHealthWatch watch(context, kInterval);
        QSignalSpy changes(&watch, &NodeHealthWatch::nodeHealthChanged);
        // Counts only the health questions; the bind's security queries go through TunnelProperty
        // too.
        const auto asked = [&] {
            return fake()
                .callsOf({"TunnelProperty"})
                .count(QStringLiteral("TunnelProperty(") + kNodeHealthProperty + ')');
        };
        // Waits until the watch has asked `more` more times.
        const auto askedAgain = [&](int more) {
            // Counted from the moment of the call, so questions asked earlier do not satisfy the
            // wait.
            const int before = asked();
            return QTest::qWaitFor([&] { return asked() >= before + more; }, 15000);
        };
        QVERIFY(!watch.isWatching());
        QVERIFY(awaitTask(context.connect()));
        QVERIFY(watch.isWatching());
        QVERIFY(askedAgain(2));
        QCOMPARE(changes.count(), 0);

        // The node goes away while connected: announced once, however often it is asked.
        fake().set("property.NodeHealth", "failing 2");
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 1; }, 15000));
        // The signal's argument is true when the node starts failing and false when that ends.
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QVERIFY(watch.isFailing());
        // The text differs but the node is still failing, so three more questions bring no further
        // signal.
        fake().set("property.NodeHealth", "failing 6");
        QVERIFY(askedAgain(3));
        QCOMPARE(changes.count(), 1);

        fake().set("property.NodeHealth", "ok");
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 2; }, 15000));
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QVERIFY(askedAgain(2));
        QCOMPARE(changes.count(), 2);

        // Down while failing: the state goes with the connection, and the asking stops.
        fake().set("property.NodeHealth", "failing 2");
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 3; }, 15000));
        QVERIFY(awaitTask(context.disconnect()));
        QVERIFY(!watch.isWatching());
        // The fourth signal is the end of the failing state, already sent when the disconnect
        // returns. The library still answers "failing 2", so it comes from the connection going
        // down, not from an answer.
        QCOMPARE(changes.count(), 4);
        QCOMPARE(changes.at(3).at(0).toBool(), false);
        // A call behind any question still on its way, so that none is left in flight.
        QVERIFY(awaitTask(getTunnelVersion(context)));
        const int afterDown = asked();
        // Ten intervals of the asking, had it gone on.
        QTest::qWait(int(10 * kInterval.count()));
        QCOMPARE(asked(), afterDown);
        QCOMPARE(changes.count(), 4);
    }

    void nativeStringsAreUtf8WithAClosingZero() {
        const QString text = QStringLiteral("Grüße 日本");
        const QByteArray buffer = toNativeString(text);
        QCOMPARE(buffer, text.toUtf8());
        // The zero lies just behind the counted bytes: size() leaves it out, but C code reading
        // the pointer needs it.
        QCOMPARE(buffer.constData()[buffer.size()], '\0');
        QCOMPARE(fromNativeString(buffer.constData()), text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fromNativeString(nullptr));
        // 0xC3 opens a two-byte sequence and 0x28 cannot continue it, so the text is refused, not
        // patched with replacement characters.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fromNativeString("\xC3\x28"));
    }

    void theDefaultLibraryLiesBesideTheExecutable() {
        const QString expected = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                          QStringLiteral("/libcore.so"));
        QCOMPARE(defaultNativeLibraryPath(), expected);
        // Has to be absolute, since the binding refuses bare names and relative paths.
        QVERIFY(QFileInfo(defaultNativeLibraryPath()).isAbsolute());
    }
};

TESK_TEST(NativeBindingTest)
#include "tst_native_binding.moc"
