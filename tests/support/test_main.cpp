#include "support/test_main.h"

#include "api/http_exchange.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace tesk::test {

std::vector<TestFactory>& registeredTests() {
    static std::vector<TestFactory> tests;
    return tests;
}

} // namespace tesk::test

int main(int argc, char** argv) {
    // Every test run gets its own empty home, so no test reads what another left behind.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tesk-tests"));

    // TESK_TEST_CLASS=Name runs that test class alone.
    const QString only = qEnvironmentVariable("TESK_TEST_CLASS");
    int failed = 0;
    bool ran = false;
    for (const auto& factory : tesk::test::registeredTests()) {
        auto test = factory();
        if (!only.isEmpty() && only != QLatin1String(test->metaObject()->className()))
            continue;
        ran = true;
        failed += QTest::qExec(test.get(), argc, argv);
    }
    // A class named that this executable does not hold would otherwise pass having run nothing.
    if (!ran) {
        qCritical("no test class %s here", qPrintable(only));
        return 1;
    }
    // Closed dialogs and other ends resume their waiters from the event loop, and each test class
    // may be the last of its process: give the loop a few turns so those waiters finish.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // What the last test left waiting on the network ends before the process does.
    tesk::endRequestsInFlight();
    return failed == 0 ? 0 : 1;
}
