#include "shell_fixture.h"

#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "app/wiring.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/page_scaffold.h"

#include "support/fake_service.h"
#include "support/process_state.h"
#include "support/test_main.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTest>

using namespace tesk;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;

// A switch of language with a screen and a dialog open: both show the new texts at once, Qt's
// locale follows, and the configuration of the new language is fetched.
class LanguageSwitchTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;
    std::unique_ptr<FakeService> service;

    // Whether the service was asked for the configuration of `language`.
    bool fetchedFor(const char* language) const {
        for (const auto& request : service->requestsTo(QStringLiteral("/api/v3/configurations"))) {
            if (jsonString(request.params(), "lang") == QLatin1String(language))
                return true;
        }
        return false;
    }

    QString textOf(const char* name) const {
        QWidget* widget = screen.window->findChild<QWidget*>(QLatin1String(name));
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text();
        return {};
    }

    void saveShot(const QString& name) {
        const QString folder = QDir(QCoreApplication::applicationDirPath())
                                   .absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(folder);
        const QString scale = QString::number(qApp->devicePixelRatio(), 'g', 2);
        screen.window->grab().save(folder + u'/' + name + u'@' + scale + QStringLiteral("x.png"));
    }

private slots:
    void init() {
        FakeService::Options options;
        options.tcp = false;
        service = std::make_unique<FakeService>(options);
        QVERIFY(service->start());
        service->answer(QStringLiteral("/api/v3/configurations"),
                        FakeAnswer::json(Json{{"status", "ok"}, {"config", Json::object()}}));
        test::useHost(service->baseUrl());
        apiEnvironment().setChosenIsKnown(true);
        screen.setUp();
        wireParts();
        screen.completeStartup();
    }

    void cleanup() {
        // Switching back fetches the English configuration; it ends before the service goes.
        localeModelOf()->setLanguage(QStringLiteral("en"));
        QVERIFY(QTest::qWaitFor([&] { return fetchedFor("en"); }, 5000));
        QVERIFY(QTest::qWaitFor(
            [] { return !isLoading(*hostLayerClient(), QStringLiteral("config")); }, 5000));
        screen.tearDown();
        service.reset();
        apiEnvironment().reset();
    }

    void openScreenAndDialogFollowTheLanguage() {
        screen.router->go(QStringLiteral("/nowhere"));
        QCOMPARE(textOf("pageTitle"), QStringLiteral("Page not found"));
        // A shared dialog built from its translation keys.
        openDialog(buildRepairNetworkDialog());
        QTRY_COMPARE(textOf("dialogDismiss"), QStringLiteral("Repair network"));
        QCOMPARE(textOf("dialogTitle"), QStringLiteral("Repair the network?"));
        QTest::qWait(250); // the dialog fades in
        saveShot(QStringLiteral("language-switch-en"));

        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QTRY_COMPARE(textOf("pageTitle"), QStringLiteral("页面不存在"));
        QCOMPARE(textOf("notFoundText"), translate(QStringLiteral("error_404_body")));
        QCOMPARE(textOf("returnHomeButton"), QStringLiteral("返回首页"));
        QCOMPARE(textOf("dialogDismiss"), QStringLiteral("修复网络"));
        QCOMPARE(textOf("dialogTitle"), QStringLiteral("要修复网络吗？"));
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QTest::qWait(50); // the layouts take the new text widths
        saveShot(QStringLiteral("language-switch-zh_hans"));

        // The configuration of the new language is fetched.
        QVERIFY(QTest::qWaitFor([&] { return fetchedFor("zh_hans"); }, 5000));
    }
};

TESK_TEST(LanguageSwitchTest)
#include "tst_language.moc"
