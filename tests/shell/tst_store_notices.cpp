#include "shell_fixture.h"

#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "core/locale_model.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "shell/screens/languages_page.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/navigation.h"
#include "ui/settings_card.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_protected_store.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QTest>

using namespace tesk;

// The whole shell over a store in memory whose trouble the tests make: what the store cannot do
// is told on screen, each thing once.
class StoreNoticesTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;
    std::unique_ptr<test::FakeService> service;
    std::shared_ptr<test::MemoryProtectedStore> memory;

    LanguagesPage* openLanguages() {
        navigateTo(QStringLiteral("languages"), screen.top());
        LanguagesPage* page = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (page = qobject_cast<LanguagesPage*>(screen.top())) != nullptr; },
                3000))
            return nullptr;
        return page;
    }

    // Whether a dialog named `name` comes up within a while, then closes it.
    static bool dialogComesUp(const char* name) {
        if (!QTest::qWaitFor([name] { return test::topDialogNamed(name) != nullptr; }, 5000))
            return false;
        dialogHost()->top().close(true);
        return QTest::qWaitFor([] { return dialogHost()->openCount() == 0; }, 5000);
    }

private slots:
    void init() {
        test::resetProcessState();
        service = test::startConfigurationHost();
        QVERIFY(service);
        memory = std::make_shared<test::MemoryProtectedStore>();
        registry().replaceSingleton(
            std::make_shared<SecureStore>(memory, QStringLiteral("tesk_app_config_service")));
        screen.setUpJoined();
    }

    void cleanup() {
        // Switching back fetches the English configuration; it ends before the service goes.
        localeModelOf()->setLanguage(QStringLiteral("en"));
        QVERIFY(QTest::qWaitFor(
            [] { return !isLoading(*hostLayerClient(), QStringLiteral("config")); }, 5000));
        dialogHost()->closeAll();
        screen.tearDown();
        service.reset();
        apiEnvironment().reset();
        test::resetProcessState();
        memory.reset();
    }

    // A full disk: the language changes on screen, and the user learns at once that the change
    // lasts only until the app ends; a second change while the disk stays full tells nothing
    // new.
    void aWriteThatFailsForGoodIsToldOnceOnScreen() {
        LanguagesPage* page = openLanguages();
        QVERIFY(page);
        QVERIFY(test::userClick(page->languageCards().at(1)));
        QCOMPARE(localeModelOf()->languageCode(), QStringLiteral("zh_hans"));
        // The disk fills before the change is written (in the next pass of the event loop).
        memory->failOtherNext(1000);
        QVERIFY(dialogComesUp("storeWriteFailedDialog"));

        const int callsBefore = memory->calls;
        QVERIFY(test::userClick(page->languageCards().at(0)));
        QCOMPARE(localeModelOf()->languageCode(), QStringLiteral("en"));
        QVERIFY(QTest::qWaitFor([&] { return memory->calls > callsBefore; }, 5000));
        // A dialog would be up within this.
        QTest::qWait(200);
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // A value read after the launch that turns out damaged is told when it is read, once.
    void aDamagedValueIsToldOnceOnScreen() {
        memory->entries.insert(keys::user.text(), encryptStoredText(QStringLiteral("[1,2]")));
        QCOMPARE(test::awaitTask(secureReadJson(keys::user)),
                 std::optional<std::optional<Json>>(std::optional<Json>()));
        QVERIFY(dialogComesUp("storeUnreadableDialog"));
        QCOMPARE(test::awaitTask(secureReadJson(keys::user)),
                 std::optional<std::optional<Json>>(std::optional<Json>()));
        // A dialog would be up within this.
        QTest::qWait(200);
        QCOMPARE(dialogHost()->openCount(), 0);
    }
};

TESK_TEST(StoreNoticesTest)
#include "tst_store_notices.moc"
