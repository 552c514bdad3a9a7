// What the user reads once a network repair is done: the dialog on the screen it was started
// from says whether the connection the repair closed is on again, in the current language.

#include "connection_fixture.h"

#include "api/api_environment.h"
#include "api/host_lists.h"
#include "connection/app_context.h"
#include "connection/network_repair.h"
#include "connection/screens/network_repair_screen.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/button_style.h"
#include "ui/dialogs/message_dialog.h"

#include "support/await_task.h"
#include "support/fake_hosts.h"
#include "support/fake_service.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::FakeCore;

// Runs the repair with the screen that repairScreenFor makes for a real widget, so the dialog is
// checked through the same path that puts it up, down to the click that closes it.
class NetworkRepairDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionScope> scope;
    std::unique_ptr<FakeService> service;

    AppContext& context() { return scope->context(); }

private slots:
    // The answers here are fixed ones, since these cases look at the dialog and not at the moment
    // of the ping. Both paths get the same answer, and the host is marked as chosen, so the repair
    // finds it at once.
    void init() {
        scope = std::make_unique<ConnectionScope>();
        QVERIFY(scope->bind(FakeCore::complete().path(), 10ms));
        QVERIFY(QTest::qWaitFor([&] { return !context().nativeSign().isEmpty(); }, 15000));
        FakeCore::complete().reset();
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        const FakeAnswer pong = FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
        service->answer(QStringLiteral("/api/v3/ping"), pong);
        service->answer(QStringLiteral("/light/link"), pong);
        chooseHost(service->baseUrl());
        apiEnvironment().hostChosen = true;
    }

    // The language belongs to one row, so its model is taken out again before the next. The scope
    // goes last because context() reads through it.
    void cleanup() {
        awaitTask(context().disconnect(false));
        installLocaleModel(nullptr);
        apiEnvironment().reset();
        service.reset();
        scope.reset();
    }

    // The texts are written out instead of being looked up by key, so a changed wording or a
    // mixed-up message fails the row. The first column is the state before the repair, which picks
    // between the two messages.
    void successSaysWhatTheRepairDid_data() {
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("en, connection back on")
            << true << "en"
            << "Network repaired"
            << "The app repaired the network settings and the service answers again. Your "
               "connection, closed for the repair, was switched back on by itself.";
        QTest::newRow("en, not connected")
            << false << "en"
            << "Network repaired"
            << "The app repaired the network settings and the service answers again. You are "
               "not connected: connect when you are ready.";
        QTest::newRow("zh_hans, connection back on")
            << true << "zh_hans"
            << "网络已修复"
            << "应用已修复网络设置，服务已恢复响应。修复时断开的连接已自动恢复。";
        QTest::newRow("zh_hans, not connected")
            << false << "zh_hans"
            << "网络已修复"
            << "应用已修复网络设置，服务已恢复响应。当前未连接，需要时请连接。";
    }

    void successSaysWhatTheRepairDid() {
        QFETCH(bool, tunneled);
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // Installed before the repair, because the dialog takes its texts in the language current
        // when it is built.
        installLocaleModel(std::make_unique<LocaleModel>(language, language));
        if (tunneled) {
            QVERIFY(awaitTask(context().connect()));
            QVERIFY(context().isTunneled());
        }
        tesk::test::UiRoot ui;
        // The root owns this widget as its parent and deletes it, so it has no owner of its own
        // here.
        auto* screen = new QWidget(ui.root.get());
        screen->resize(ui.root->size());
        screen->show();

        NetworkRepairTiming timing;
        timing.settle = 20ms;
        timing.retestInterval = 20ms;
        NetworkRepair repair(registry().get<AppContext>(), timing);
        QVERIFY(awaitTask(repair.repairNetwork(repairScreenFor(screen)), 15000));
        // Checks that the message tells the truth: the connection is on again in the rows that say
        // so, and off in the others.
        QCOMPARE(context().isTunneled(), tunneled);

        // Filled in by the wait below. The lambda assigns and tests the pointer in one step, so
        // once the wait succeeds the dialog is known to be non-null.
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = tesk::test::topDialogNamed("repairSuccessDialog")); }, 5000));
        QCOMPARE(dialog->titleLabel()->text(), title);
        QCOMPARE(dialog->lines(), QStringList{message});
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        // Language and outcome both go into the name, as in "network-repaired-en-reconnected", so
        // no row overwrites the picture of another.
        QVERIFY(tesk::test::renderShots(
            ui.root.get(), QStringLiteral("network-repaired-%1-%2")
                               .arg(language, tunneled ? QStringLiteral("reconnected")
                                                       : QStringLiteral("not-connected"))));

        // Its button closes it, pressed where it shows.
        QWidget* button = dialog->dismissButton();
        QVERIFY(button);
        // The click goes to the window at the button's position, not to the button itself, so
        // something lying over the button would take it and the dialog would stay open.
        QTest::mouseClick(ui.root->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(ui.root.get(), button->rect().center()));
        QVERIFY(QTest::qWaitFor([&] { return ui.host->openCount() == 0; }, 2000));
    }
};

// The class is declared in a source file, so the moc output for its Q_OBJECT has to be included
// below it.
TESK_TEST(NetworkRepairDialogTest)
#include "tst_network_repair_dialog.moc"
