#include "shell_fixture.h"

#include "app/main_window.h"
#include "app/single_instance.h"

#include "support/file_modes.h"
#include "support/test_main.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>

#include <atomic>
#include <optional>
#include <thread>

using namespace tesk;

namespace {

// A later start runs in a process of its own and blocks until the running client answers; here
// it runs on a thread of its own while this thread serves the running client's socket.
template <typename F> auto asLaterStart(F start) {
    using Result = decltype(start());
    std::optional<Result> result;
    std::atomic<bool> done = false;
    std::thread thread([&] {
        result.emplace(start());
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30000);
    thread.join();
    Q_ASSERT(finished);
    return std::move(*result);
}

InstanceClaim laterStart(const QStringList& arguments, const QString& name) {
    return asLaterStart([&] { return claimSingleInstance(arguments, name); });
}

SingleInstance::HandOver handOverFromLaterStart(const QString& name, const QString& link) {
    return asLaterStart([&] { return SingleInstance::handOver(name, link); });
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    QString serverName(const char* name) const { return folder.filePath(QLatin1String(name)); }

private slots:
    void laterStartsHandTheirLinkOver() {
        const QString name = serverName("links");
        auto first = claimSingleInstance({QStringLiteral("tesk")}, name).instance;
        QVERIFY(first);
        QVERIFY(first->isListening());
        QCOMPARE(first->launchLink(), QString());
        QSignalSpy links(first.get(), &IncomingLinkSource::linkArrived);
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);

        const QString link = QStringLiteral("tesk://open/faq?title=Hello%20there");
        InstanceClaim second = laterStart({QStringLiteral("tesk"), link}, name);
        QVERIFY(!second.instance);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(QTest::qWaitFor([&] { return links.size() == 1; }, 5000));
        QCOMPARE(links.first().first().toString(), link);
        QCOMPARE(activations.size(), 1);

        // A start without a link only brings the window up.
        QVERIFY(!laterStart({QStringLiteral("tesk")}, name).instance);
        QVERIFY(QTest::qWaitFor([&] { return activations.size() == 2; }, 5000));
        QCOMPARE(links.size(), 1);
    }

    void socketLeftByACrashedClientIsTakenOver() {
        const QString name = serverName("stale");
        {
            QFile leftover(name);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        auto instance = claimSingleInstance({QStringLiteral("tesk")}, name).instance;
        QVERIFY(instance);
        QVERIFY(instance->isListening());
    }

    // The handover answers each link; the limit is stated, and a link over it is refused at
    // once, before anything is sent.
    void linksUpToTheLimitArriveLongerOnesAreRefused() {
        const QString name = serverName("big");
        auto first = claimSingleInstance({QStringLiteral("tesk")}, name).instance;
        QVERIFY(first);
        QSignalSpy links(first.get(), &IncomingLinkSource::linkArrived);
        const QString prefix = QStringLiteral("tesk://open/faq?title=");
        const QString longest =
            prefix + QString(int(SingleInstance::kMaxLinkBytes - prefix.size()), u'x');
        QCOMPARE(longest.toUtf8().size(), SingleInstance::kMaxLinkBytes);
        QCOMPARE(handOverFromLaterStart(name, longest), SingleInstance::HandOver::Delivered);
        QVERIFY(QTest::qWaitFor([&] { return links.size() == 1; }, 5000));
        QCOMPARE(links.first().first().toString(), longest);

        const QString tooLong = longest + u'x';
        QCOMPARE(SingleInstance::handOver(name, tooLong), SingleInstance::HandOver::TooLong);
        InstanceClaim refused = laterStart({QStringLiteral("tesk"), tooLong}, name);
        QVERIFY(!refused.instance);
        QCOMPARE(refused.exitCode, kExitLinkTooLong);
        // A link that got through would arrive within this.
        QTest::qWait(100);
        QCOMPARE(links.size(), 1);

        // A sender that ignores the limit is answered and cut off; the next link still arrives.
        QLocalSocket raw;
        raw.connectToServer(name);
        QVERIFY(raw.waitForConnected(3000));
        raw.write(QByteArray(int(SingleInstance::kMaxLinkBytes) + 10, 'y'));
        QVERIFY(QTest::qWaitFor([&] { return raw.canReadLine(); }, 5000));
        QCOMPARE(raw.readLine(), QByteArray("too long\n"));
        QCOMPARE(handOverFromLaterStart(name, QStringLiteral("tesk://open/about")),
                 SingleInstance::HandOver::Delivered);
        QVERIFY(QTest::qWaitFor([&] { return links.size() == 2; }, 5000));
        QCOMPARE(links.last().first().toString(), QStringLiteral("tesk://open/about"));
    }

    // Where running clients meet is the user's alone: the lock file and the socket.
    void theLockAndTheSocketAreTheOwnersAlone() {
        const QString name = serverName("private");
        auto instance = claimSingleInstance({QStringLiteral("tesk")}, name).instance;
        QVERIFY(instance);
        QVERIFY(instance->isListening());
        QCOMPARE(test::openToOthers(name + QStringLiteral(".lock")), QFileDevice::Permissions());
        QCOMPARE(test::openToOthers(name), QFileDevice::Permissions());
    }

    // A live client holds the lock but does not listen: the start says so and fails.
    void clientThatDoesNotAnswerEndsTheStartWithAnError() {
        const QString name = serverName("silent");
        QLockFile held(name + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        InstanceClaim claim = claimSingleInstance(
            {QStringLiteral("tesk"), QStringLiteral("tesk://open/about")}, name);
        QVERIFY(!claim.instance);
        QCOMPARE(claim.exitCode, kExitNoAnswer);
    }

    // The real client started a second time, as the URL-scheme handler starts it.
    void secondClientProcessHandsItsLinkToTheFirst() {
        test::ShellScreen screen;
        screen.setUp();
        auto first = claimSingleInstance({QStringLiteral("tesk")}).instance;
        QVERIFY(first);
        QCOMPARE(first->serverName(), SingleInstance::defaultServerName());
        QVERIFY(first->serverName().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        followSecondStarts(*first);
        initDeepLinks(*first);
        screen.completeStartup();
        screen.window->hide();

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(TESK_CLIENT_EXE),
                     {QStringLiteral("tesk://open/faq?title=From%20a%20link")});
        // The running client answers from this event loop, so the wait keeps it turning.
        const bool ended =
            QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000);
        if (!ended)
            second.kill();
        QVERIFY(ended);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(QTest::qWaitFor([&] { return screen.path() == QLatin1String("/faq"); }, 10000));
        QCOMPARE(test::routeArgText(screen.top()), QStringLiteral("From a link"));
        QVERIFY(screen.window->isVisible());

        // A link over the limit is refused at once, with a non-zero exit, and nothing arrives.
        QProcess third;
        third.start(QStringLiteral(TESK_CLIENT_EXE),
                    {QStringLiteral("tesk://open/faq?title=") +
                     QString(int(SingleInstance::kMaxLinkBytes), u'z')});
        QVERIFY(third.waitForFinished(60000));
        QCOMPARE(third.exitCode(), kExitLinkTooLong);
        QVERIFY(third.readAllStandardError().contains("link too long"));
        // A link that got through would be routed within this.
        QTest::qWait(200);
        QCOMPARE(screen.path(), QStringLiteral("/faq"));
        first.reset();
        screen.tearDown();
    }
};

TESK_TEST(SingleInstanceTest)
#include "tst_single_instance.moc"
