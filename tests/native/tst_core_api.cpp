// The library's C interface: what it exports, and the answers that need no network.

#include "core_fixture.h"
#include "support/test_main.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace tesk::test::native;

// Checks the library from outside: the names in its dynamic symbol table, then the answers it
// gives through the pointer that core() returns. Qt Test runs initTestCase first and skips the
// rest if it fails, so the other tests use core() without checking it. The slots run in the order
// they are declared, and the one that starts loops and switches the proxy comes last, so the
// earlier ones ask a library that this class has not started yet.
class CoreApiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(core(&error), qPrintable(error));
    }

    void exportsExactlyTheInterface() {
        QProcess nm;
        nm.start(QStringLiteral("nm"),
                 {QStringLiteral("-D"), QStringLiteral("--defined-only"), libraryPath()});
        // A machine without nm skips the test, while an nm that starts and then hangs or fails is
        // a failure.
        if (!nm.waitForStarted(30000))
            QSKIP("nm is not available");
        QVERIFY(nm.waitForFinished(60000));
        QCOMPARE(nm.exitCode(), 0);
        QSet<QString> exported;
        const QList<QByteArray> lines = nm.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            // A line such as "0000000000001a20 T TunnelOn" gives three fields, and the last is the
            // name. The empty piece after the final newline gives a single field and is dropped.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2)
                exported.insert(QString::fromLatin1(fields.last()));
        }
        const QSet<QString> expected{"TunnelInit",
                                     "TunnelProperty",
                                     "TunnelOption",
                                     "ProxyNewLoopWithoutStatus",
                                     "TunnelAndProxyNewLoopWithoutStatus",
                                     "TunnelOn",
                                     "TunnelOff",
                                     "ProxyOn",
                                     "ProxyOff",
                                     "GetDeviceID",
                                     "TunnelVersion",
                                     "RepairNetwork"};
        // Comparing sets fails both ways: on a missing function and on an extra symbol that leaks
        // out of the library.
        QCOMPARE(exported, expected);
    }

    void answersPropertyKeys_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QByteArray>("answer");

        const QByteArray versionKey = buildSetting("nativePropertyKeys", "securityVersion");
        const QByteArray signKey = buildSetting("nativePropertyKeys", "sign");
        const QByteArray versionAnswer = buildSetting("nativeAnswers", "securityVersion");
        const QByteArray signAnswer = buildSetting("nativeAnswers", "sign");
        // An empty setting would turn its row into a copy of the "empty key" row, which passes
        // without testing the real key.
        QVERIFY(!versionKey.isEmpty() && !signKey.isEmpty() && !versionAnswer.isEmpty() &&
                !signAnswer.isEmpty());

        QTest::newRow("security version") << versionKey << false << versionAnswer;
        QTest::newRow("sign") << signKey << false << signAnswer;
        // This row relies on the key holding a lower-case letter; otherwise it would be the valid
        // key again, with an empty answer expected.
        QTest::newRow("key in upper case") << versionKey.toUpper() << false << QByteArray();
        QTest::newRow("key with a trailing space") << versionKey + ' ' << false << QByteArray();
        QTest::newRow("an answer is no key") << signAnswer << false << QByteArray();
        QTest::newRow("unknown key") << QByteArray(32, '0') << false << QByteArray();
        QTest::newRow("empty key") << QByteArray() << false << QByteArray();
        QTest::newRow("null key") << QByteArray() << true << QByteArray();
    }

    void answersPropertyKeys() {
        QFETCH(QByteArray, key);
        QFETCH(bool, isNull);
        QFETCH(QByteArray, answer);
        // constData() of an empty QByteArray points to an empty string, never to null, so the null
        // case needs its own flag.
        const char* result = core()->tunnelProperty(isNull ? nullptr : key.constData());
        // QByteArray(nullptr) compares equal to an empty array, so without this check a null
        // result would pass as an empty answer.
        QVERIFY(result);
        QCOMPARE(QByteArray(result), answer);
    }

    void deviceIdIsStableHexAndNotTheMachineId() {
        const QByteArray first = core()->getDeviceId();
        const QByteArray second = core()->getDeviceId();
        QCOMPARE(first, second);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                     .match(QString::fromLatin1(first))
                     .hasMatch(),
                 first.constData());
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file{QLatin1String(path)};
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The newline at the end of the file has to go, or the search below could never match.
            const QByteArray raw = file.readAll().trimmed();
            // Every array contains the empty one, so an empty file would fail the test for no
            // reason.
            if (!raw.isEmpty())
                QVERIFY2(!first.contains(raw), path);
        }
    }

    void versionNamesTheLibrary() {
        const char* first = core()->tunnelVersion();
        const QByteArray copy = first;
        QVERIFY(QRegularExpression(QStringLiteral("^tesk-core \\d+\\.\\d+\\.\\d+$"))
                    .match(QString::fromLatin1(copy))
                    .hasMatch());
        // The pointer from the first call must still read the same text after another call; the
        // copy holds what it read before.
        core()->tunnelVersion();
        QCOMPARE(QByteArray(first), copy);
    }

    // The client calls these in whatever state it is in; none of them may disturb the proxy.
    void repeatedAndNullCallsAreHarmless() {
        const CoreLibrary& lib = *core();
        lib.proxyNewLoop();
        lib.proxyNewLoop();
        lib.tunnelAndProxyNewLoop();
        lib.tunnelInit(nullptr, nullptr, nullptr, nullptr, nullptr);
        lib.tunnelInit("tesk", "desk", "windows", "model", "10.0");
        lib.tunnelOption(nullptr, nullptr);
        lib.tunnelOption("DNSMode", nullptr);
        // Switching off comes before this test has switched anything on.
        lib.proxyOff();
        lib.proxyOn();
        lib.tunnelOn();
        lib.tunnelOff();
        lib.tunnelOn();
        // The tunnel went off and on since proxyOn, and the port must still accept connections.
        QVERIFY(canConnect(QStringLiteral("127.0.0.1"), lib.proxyPort));
        lib.proxyOff();
        QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), lib.proxyPort));
        // With the proxy already off, ending the tunnel must not open the port again.
        lib.tunnelOff();
        QVERIFY(!canConnect(QStringLiteral("127.0.0.1"), lib.proxyPort));
    }
};

TESK_TEST(CoreApiTest)
#include "tst_core_api.moc"
