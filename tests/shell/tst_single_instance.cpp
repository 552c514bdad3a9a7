#include "shell_fixture.h"

#include "app/desktop_shell.h"
#include "app/single_instance.h"

#include "support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>

using namespace tesk;

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    QString serverName(const char* name) const { return folder.filePath(QLatin1String(name)); }

private slots:
    void laterStartsHandTheirLinkOver() {
        const QString name = serverName("links");
        auto first = claimSingleInstance({QStringLiteral("tesk")}, name);
        QVERIFY(first);
        QVERIFY(first->isListening());
        QCOMPARE(first->launchLink(), QString());
        QSignalSpy links(first.get(), &IncomingLinkSource::linkArrived);
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);

        const QString link = QStringLiteral("tesk://open/faq?title=Hello%20there");
        QVERIFY(!claimSingleInstance({QStringLiteral("tesk"), link}, name));
        QVERIFY(links.wait(5000));
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().first().toString(), link);
        QCOMPARE(activations.size(), 1);

        // A start without a link only brings the window up.
        QVERIFY(!claimSingleInstance({QStringLiteral("tesk")}, name));
        QVERIFY(QTest::qWaitFor([&] { return activations.size() == 2; }, 5000));
        QCOMPARE(links.size(), 1);
    }

    void socketLeftByACrashedClientIsTakenOver() {
        const QString name = serverName("stale");
        {
            QFile leftover(name);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        auto instance = claimSingleInstance({QStringLiteral("tesk")}, name);
        QVERIFY(instance);
        QVERIFY(instance->isListening());
    }

    void oversizedMessageIsDropped() {
        const QString name = serverName("big");
        auto first = claimSingleInstance({QStringLiteral("tesk")}, name);
        QVERIFY(first);
        QSignalSpy links(first.get(), &IncomingLinkSource::linkArrived);
        const QString huge = QStringLiteral("tesk://open/faq?title=") +
                             QString(int(SingleInstance::kMaxMessageBytes), u'x');
        QVERIFY(!SingleInstance::handOver(name, huge));
        QVERIFY(SingleInstance::handOver(name, QStringLiteral("tesk://open/about")));
        QVERIFY(links.wait(5000));
        QCOMPARE(links.first().first().toString(), QStringLiteral("tesk://open/about"));
    }

    // The real client started a second time, as the URL-scheme handler starts it.
    void secondClientProcessHandsItsLinkToTheFirst() {
        test::ShellScreen screen;
        screen.setUp();
        auto first = claimSingleInstance({QStringLiteral("tesk")});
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
        const bool ended = second.waitForFinished(60000);
        if (!ended)
            second.kill();
        QVERIFY(ended);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(QTest::qWaitFor([&] { return screen.path() == QLatin1String("/faq"); }, 10000));
        QCOMPARE(test::routeArgText(screen.top()), QStringLiteral("From a link"));
        QVERIFY(screen.window->isVisible());
        first.reset();
        screen.tearDown();
    }
};

TESK_TEST(SingleInstanceTest)
#include "tst_single_instance.moc"
