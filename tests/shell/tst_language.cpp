#include "shell_fixture.h"

#include "account/screens/device_logged_out_dialog.h"
#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "app/app_navigation.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "core/locale_model.h"
#include "core/service_registry.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/html_content_view.h"
#include "ui/page_scaffold.h"

#include "support/fake_service.h"
#include "support/process_state.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <functional>
#include <vector>

using namespace tesk;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;

namespace {

// One text a dialog shows: the view's object name, whether it is the tool tip, and the text it
// should show in the current language.
struct ShownText {
    const char* view;
    bool toolTip;
    std::function<QString()> expected;
};

std::function<QString()> keyText(const char* key) {
    return [key] { return translate(QLatin1String(key)); };
}

// A dialog opened through the client's own path, and the texts it shows.
struct DialogCase {
    const char* name;
    std::function<void(Router&, QWidget*)> open;
    std::vector<ShownText> texts;
};

std::function<void(Router&, QWidget*)> byAction(const char* action) {
    return [action](Router& router, QWidget* context) {
        navigateWithRouter(router, QLatin1String(action), context, {});
    };
}

std::function<void(Router&, QWidget*)> byBuilder(std::function<QWidget*()> build) {
    return [build](Router&, QWidget*) { openDialog(build()); };
}

MessageDialog* buildCheckRowDialog() {
    MessageDialogFields fields;
    fields.checkValue = false;
    fields.onCheckChanged = [](bool) {};
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("notice_contact_title"));
        texts.checkLabel = translate(QStringLiteral("not_show_again"));
    });
    return new MessageDialog(std::move(fields));
}

const std::vector<DialogCase>& dialogCases() {
    static const std::vector<DialogCase> cases = {
        {"notice",
         byAction("notice"),
         {{"dialogTitle", false, keyText("notice_contact_title")},
          {"dialogLine", false, keyText("no_notice")},
          {"dialogDismiss", false, keyText("popup_dismiss")}}},
        {"toursReset",
         byAction("toursReset"),
         {{"dialogTitle", false, keyText("tours_reset")},
          {"toursResetMessage", false, keyText("tours_reset_msg")},
          {"dialogConfirm", false, keyText("reset")},
          {"dialogCancel", false, keyText("cancel")}}},
        {"backupDomain",
         byAction("backupDomain"),
         {{"backupDomainAppName", false, [] { return localeModelOf()->appDisplayName(); }},
          {"backupDomainTitle", false, keyText("backup_domain")},
          {"backupDomainCopy", true, keyText("backup_domain_copy")}}},
        {"deviceLoggedOut",
         byBuilder([] { return buildDeviceLoggedOutDialog(); }),
         {{"dialogTitle", false, keyText("device_logged_out_title")},
          {"dialogLine", false, keyText("device_logged_out_msg")}}},
        {"privacyPolicy",
         byBuilder([] { return buildPrivacyPolicyDialog(); }),
         {{"dialogTitle", false, keyText("privacy_policy_title")},
          {"privacyPolicyText", false, keyText("privacy_policy_contents")},
          {"dialogConfirm", false, keyText("privacy_policy_agree")}}},
        {"checkRow",
         byBuilder(buildCheckRowDialog),
         {{"dialogCheckLabel", false, keyText("not_show_again")}}},
    };
    return cases;
}

} // namespace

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

    QString textOf(const char* name, bool toolTip = false) const {
        QWidget* widget = screen.window->findChild<QWidget*>(QLatin1String(name));
        if (!widget)
            return QStringLiteral("(no view %1)").arg(QLatin1String(name));
        if (toolTip)
            return widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text();
        if (auto* html = qobject_cast<HtmlContentView*>(widget))
            return html->htmlText();
        return {};
    }

    QStringList shownTexts(const DialogCase& dialog) const {
        QStringList shown;
        for (const ShownText& text : dialog.texts)
            shown.push_back(textOf(text.view, text.toolTip));
        return shown;
    }

    // The texts of the case that do not show their translation in the current language, or that
    // still show what they showed `before` the switch; none when all follow.
    QStringList stale(const DialogCase& dialog, const QStringList& before = {}) const {
        QStringList faults;
        const QStringList shown = shownTexts(dialog);
        for (std::size_t i = 0; i < dialog.texts.size(); ++i) {
            const ShownText& text = dialog.texts[i];
            const QString& now = shown.at(int(i));
            const QString expected = text.expected();
            if (expected.isEmpty() || now != expected)
                faults << QStringLiteral("%1 shows \"%2\", not \"%3\"")
                              .arg(QLatin1String(text.view), now, expected);
            else if (now == before.value(int(i)))
                faults << QStringLiteral("%1 kept \"%2\"").arg(QLatin1String(text.view), now);
        }
        return faults;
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
        // Each case fetches the configurations afresh: the host layer's client keeps when it
        // fetched what across cases.
        test::resetProcessState();
        clearRefreshTable(*hostLayerClient());
        service = test::startConfigurationHost();
        QVERIFY(service);
        screen.setUpJoined();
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
        QCOMPARE(screen.window->windowTitle(), QStringLiteral("Tesk"));
        QTRY_VERIFY(test::topDialogEntered());
        saveShot(QStringLiteral("language-switch-en"));

        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QTRY_COMPARE(textOf("pageTitle"), QStringLiteral("页面不存在"));
        QCOMPARE(textOf("notFoundText"), translate(QStringLiteral("error_404_body")));
        QCOMPARE(textOf("returnHomeButton"), QStringLiteral("返回首页"));
        QCOMPARE(textOf("dialogDismiss"), QStringLiteral("修复网络"));
        QCOMPARE(textOf("dialogTitle"), QStringLiteral("要修复网络吗？"));
        QCOMPARE(screen.window->windowTitle(), QStringLiteral("泰斯克"));
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QTest::qWait(50); // the layouts take the new text widths
        saveShot(QStringLiteral("language-switch-zh_hans"));

        // The configuration of the new language is fetched.
        QVERIFY(QTest::qWaitFor([&] { return fetchedFor("zh_hans"); }, 5000));
    }

    // Each dialog opened in one language shows every text in the other after a switch.
    void openDialogFollowsTheLanguage_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < dialogCases().size(); ++i)
            QTest::newRow(dialogCases()[i].name) << int(i);
    }

    void openDialogFollowsTheLanguage() {
        QFETCH(int, index);
        const DialogCase& dialog = dialogCases()[std::size_t(index)];
        dialog.open(*screen.router, screen.top());
        QTRY_COMPARE(stale(dialog).join(QStringLiteral("; ")), QString());
        const QStringList english = shownTexts(dialog);
        QTRY_VERIFY(test::topDialogEntered());
        saveShot(QStringLiteral("language-%1-en").arg(QLatin1String(dialog.name)));

        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QTRY_COMPARE(stale(dialog, english).join(QStringLiteral("; ")), QString());
        QTest::qWait(50); // the layouts take the new text widths
        saveShot(QStringLiteral("language-%1-zh_hans").arg(QLatin1String(dialog.name)));
    }
};

TESK_TEST(LanguageSwitchTest)
#include "tst_language.moc"
