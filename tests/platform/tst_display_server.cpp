/*
 * Checks that platform::xDisplayAnswers says yes while something listens at the socket a display
 * string names, and no otherwise. Each row of the first test picks a transport and a way of
 * writing the display. The test finds a free number, opens its own listener there, asks, closes
 * the listener and asks again. The second test passes strings that hold no usable number and needs
 * no listener.
 */
#include "platform/display_server.h"

#include "support/test_main.h"

#include <QFile>
#include <QLocalServer>
#include <QTcpServer>
#include <QTest>

using namespace tesk;

namespace {

// A display number whose X ports are free here: nothing listens at 6000 + n over TCP, nor at
// /tmp/.X11-unix/X<n> (abstract or file), so the test's own listeners are all that answer.
int freeDisplayNumber() {
    // Numbers 900 to 999 map to TCP ports 6900 to 6999, which fit a quint16.
    for (int number = 900; number < 1000; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        {
            // The probe has its own block so that it closes before xDisplayAnswers runs; left
            // open, it could itself be taken for a server.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, quint16(6000 + number)))
                continue;
        }
        // An abstract socket leaves no file for the exists check to find, so only a connection
        // attempt can reveal one.
        if (!platform::xDisplayAnswers(QStringLiteral(":%1").arg(number)))
            return number;
    }
    return -1;
}

} // namespace

class DisplayServerTest : public QObject {
    Q_OBJECT
private slots:
    // Every way of writing a display reaches the socket it names, and none answers once the
    // server is gone.
    void aDisplayAnswersWhileItsServerListens_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("form");
        // The transport column selects the listener; %1 in the form becomes the display number, so
        // ":%1.0" with 900 gives ":900.0".
        QTest::newRow("local, abstract socket") << "local"
                                                << ":%1";
        QTest::newRow("local with screen") << "local"
                                           << ":%1.0";
        QTest::newRow("unix transport") << "local"
                                        << "unix/:%1";
        QTest::newRow("unix host") << "local"
                                   << "unix:%1";
        QTest::newRow("TCP address") << "tcp"
                                     << "127.0.0.1:%1";
        QTest::newRow("TCP name with screen") << "tcp"
                                              << "localhost:%1.0";
        QTest::newRow("tcp transport") << "tcp"
                                       << "tcp/127.0.0.1:%1";
        QTest::newRow("inet transport") << "tcp"
                                        << "inet/127.0.0.1:%1";
    }

    void aDisplayAnswersWhileItsServerListens() {
        QFETCH(QString, transport);
        QFETCH(QString, form);
        const int number = freeDisplayNumber();
        QVERIFY(number >= 0);
        const QString display = form.arg(number);
        {
            // Only one of the two listens. Both are destroyed at the end of this block, which
            // closes the socket before the last check.
            QLocalServer local;
            QTcpServer tcp;
            if (transport == QLatin1String("local")) {
                // Where X servers on Linux listen first.
                local.setSocketOptions(QLocalServer::AbstractNamespaceOption);
                QVERIFY(local.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)));
            } else {
                QVERIFY(tcp.listen(QHostAddress::LocalHost, quint16(6000 + number)));
            }
            QVERIFY2(platform::xDisplayAnswers(display), qPrintable(display));
        }
        QVERIFY2(!platform::xDisplayAnswers(display), qPrintable(display));
    }

    void aDisplayThatNamesNoServerDoesNotAnswer_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("no number") << "localhost";
        QTest::newRow("not a number") << ":x";
        QTest::newRow("empty number") << ":";
    }

    void aDisplayThatNamesNoServerDoesNotAnswer() {
        QFETCH(QString, display);
        QVERIFY(!platform::xDisplayAnswers(display));
    }
};

TESK_TEST(DisplayServerTest)
#include "tst_display_server.moc"
