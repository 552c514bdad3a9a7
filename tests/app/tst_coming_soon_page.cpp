// A route whose screen is not built yet: its page shows the page's name and says it is coming
// soon, in the current language, never the raw route name.

#include "app/app_root.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/icon_button.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"

#include "support/home_root.h"
#include "support/process_state.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace tesk;

class ComingSoonPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppRoot> root;
    // Owned by root, so it is valid only from init() until cleanup() destroys the root.
    Router* router = nullptr;

    QString shown(const char* name) const {
        auto* label = router->currentScreen()->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Collects nested labels as well, since findChildren() searches the whole tree below the
    // screen.
    QStringList allTexts() const {
        QStringList texts;
        for (const QLabel* label : router->currentScreen()->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }

private slots:
    void init() {
        test::resetProcessState();
        // The model is installed before the root is started, so the first screen is already built
        // in English.
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en")));
        root = test::startRootAtHome();
        router = root->router();
    }

    void cleanup() {
        root.reset();
        test::resetProcessState();
    }

    void paidPageNotBuiltYetSaysSo_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("store") << "store"
                               << "Plans"
                               << "套餐";
        QTest::newRow("share") << "share"
                               << "Share"
                               << "分享";
    }

    void paidPageNotBuiltYetSaysSo() {
        QFETCH(QString, route);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        navigateTo(route, root.get());
        QCOMPARE(router->currentPath(), QStringLiteral("/") + route);
        QVERIFY(qobject_cast<RoutePlaceholderPage*>(router->currentScreen()));
        QCOMPARE(shown("pageTitle"), english);
        QCOMPARE(shown("comingSoonText"),
                 QStringLiteral("This page is coming soon. It is not in this version of the "
                                "app yet."));
        // The list is searched for a whole string with matching case. The title "Share" therefore
        // passes for the route "share", while a label showing the bare route name would fail.
        QVERIFY(!allTexts().contains(route));
        QVERIFY(test::renderShots(root.get(), QStringLiteral("coming-soon-%1-en").arg(route)));

        // The page stays open during the switch, so it has to replace its texts in place; the
        // title is polled because that may take a turn of the event loop.
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QTRY_COMPARE(shown("pageTitle"), chinese);
        QCOMPARE(shown("comingSoonText"), QStringLiteral("此页面即将推出，当前版本暂未提供。"));
        QVERIFY(test::renderShots(root.get(), QStringLiteral("coming-soon-%1-zh_hans").arg(route)));

        // The page goes back like any other: its back button, pressed where it shows.
        auto* page = qobject_cast<PageScaffold*>(router->currentScreen());
        // The button may still be hidden just after navigation, and a click at its place would
        // then miss it.
        QVERIFY(QTest::qWaitFor([&] { return !page->backButton()->isHidden(); }, 2000));
        QWidget* button = page->backButton();
        // The click goes to the window at the button's mapped centre and not to the button itself,
        // so anything lying over the button would catch it and the path would not change.
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(root.get(), button->rect().center()));
        QTRY_COMPARE(router->currentPath(), QStringLiteral("/"));
    }
};

TESK_TEST(ComingSoonPageTest)
#include "tst_coming_soon_page.moc"
