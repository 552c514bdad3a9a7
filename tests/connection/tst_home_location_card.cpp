/*
 * Tests the home screen's location card against a nodes model loaded from test lists: its first
 * automatic pick, its clean-up of a stored signup selection, the parameters a tap hands to the
 * nodes screen, and its look. A test signs a user in, stores a selection if it needs one, loads
 * the list and only then opens the card, because the card acts on the state it finds. ScreenScope
 * holds the root view, the nodes and the recording navigator that the checks read. Cases where
 * nothing should happen wait a fixed time, the others poll for the expected state.
 */
#include "nodes_screen_fixture.h"

#include "connection/screens/home_location_card.h"
#include "core/locale_model.h"
#include "ui/button_style.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace tesk;
using namespace tesk::test;
using namespace tesk::test::connection;

namespace {

// One access with only its state set; the other facts keep their defaults, so the state alone
// tells the rows of a test apart.
QList<AccessFacts> accessesWith(const QString& state) {
    AccessFacts facts;
    facts.state = state;
    return {facts};
}

// A home-like column holding the card, 20 from the window's sides.
HomeLocationCard* openCard(ScreenScope& scope, std::optional<QList<AccessFacts>> accesses = {}) {
    // Without a list the card gets no first accesses, which is what the tests that are not about
    // the automatic pick use.
    HomeLocationCardParts parts;
    parts.nodes = &scope.nodes.model();
    parts.users = userModelOf();
    parts.firstAccesses = accesses.value_or(QList<AccessFacts>());
    auto* holder = new QWidget(scope.ui.root.get());
    holder->setObjectName(QStringLiteral("cardHolder"));
    // With 20 taken off on both sides, the card gets 380 of the 420 in width.
    holder->setGeometry(0, 0, 420, 720);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(20, 300, 20, 0);
    auto* card = new HomeLocationCard(parts, holder);
    column->addWidget(card);
    // The stretch takes the spare height, so the card is not pulled down to the bottom of the
    // holder.
    column->addStretch(1);
    holder->show();
    // The holder was added to the root last and would lie over the dialog host, so the host is
    // brought back to the front.
    scope.ui.host->raise();
    return card;
}

} // namespace

// The home screen's location card over a loaded nodes model.
class HomeLocationCardTest : public QObject {
    Q_OBJECT

private slots:
    // A new user whose first access is on gets a free region picked silently: the signup tier
    // when it has regions, else the free tier.
    void firstRunPick_data() {
        QTest::addColumn<bool>("signupRegion");
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<QString>("accessState");
        QTest::addColumn<QString>("tier");
        QTest::newRow("free") << false << true << "enable"
                              << "free";
        QTest::newRow("free signup") << true << true << "enable"
                                     << "free_signup";
        // An empty tier stands for "no pick expected". This row and the next each change one
        // condition of the "free" row, so each condition is shown to be needed by itself.
        QTest::newRow("not new") << false << false << "enable"
                                 << "";
        QTest::newRow("access not on") << false << true << "disable"
                                       << "";
    }

    void firstRunPick() {
        QFETCH(bool, signupRegion);
        QFETCH(bool, newUser);
        QFETCH(QString, accessState);
        QFETCH(QString, tier);
        ScreenScope scope;
        scope.signIn(QStringLiteral("free"), false, newUser);
        // The nodes the card may pick carry ports of started test nodes, unlike the plain entries
        // used where no pick is expected.
        auto& nodes = scope.nodes.startTestNodes(3);
        // The service lists "us" before "de": the first in its order is picked, not by code.
        Json list = Json::array({nodeEntry("1", "free", "us", nodes[0]->port()),
                                 nodeEntry("3", "free", "de", nodes[2]->port())});
        // The signup node comes last in the list, after "us" and "de". Picking "jp" therefore
        // shows that the tier decides before the order of the list does.
        if (signupRegion)
            list.push_back(nodeEntry("2", "free_signup", "jp", nodes[1]->port()));
        NodesModel& model = scope.load(list);
        HomeLocationCard* card = openCard(scope, accessesWith(accessState));
        if (tier.isEmpty()) {
            // A selection would start within this.
            QTest::qWait(300);
            QVERIFY(!card->isSelecting());
            QVERIFY(!model.selection());
            QCOMPARE(card->leadingKind(), QStringLiteral("icon"));
            QVERIFY(card->shownTexts().contains(translate(QStringLiteral("not_selected"))));
            return;
        }
        // The pick may already be over when the card is returned, so a running selection and a
        // finished one are both accepted.
        QVERIFY(card->isSelecting() || model.selection());
        QVERIFY(QTest::qWaitFor([&] { return model.selection().has_value(); }, 10000));
        QVERIFY(settle(model));
        QCOMPARE(model.selection()->type, tier);
        // Two free regions are listed, "us" then "de", so the free tier must give "us". The signup
        // tier has only "jp".
        QCOMPARE(model.selection()->region, tier == QLatin1String("free") ? "us" : "jp");
        // This is what makes the pick silent: the recorded screen calls hold neither a progress
        // display nor a step back, which would disturb a user who started nothing.
        QVERIFY(!scope.nodes.screens->calls.contains("progress"));
        QVERIFY(!scope.nodes.screens->calls.contains("back"));
        // The model can hold the selection before the card leaves its selecting look, so the flag
        // is waited for separately before the leading picture is checked.
        QVERIFY(QTest::qWaitFor([&] { return !card->isSelecting(); }, 3000));
        QCOMPARE(card->leadingKind(), QStringLiteral("flag"));
        // No region names were loaded, so the card shows the bare code, such as "us".
        QVERIFY(card->shownTexts().contains(model.selection()->region));
    }

    // With neither free tier holding regions the card keeps its selecting look, and a tap
    // still opens the nodes screen.
    void nothingToPick() {
        ScreenScope scope;
        scope.signIn(QStringLiteral("free"), false, true);
        // Only a vip node is listed, so the conditions for a pick hold but there is no region in
        // either free tier to take.
        scope.load(Json::array({entry("1", "vip", "us")}));
        HomeLocationCard* card = openCard(scope, accessesWith(QStringLiteral("enable")));
        // A pick would end the selecting look within this.
        QTest::qWait(200);
        QVERIFY(card->isSelecting());
        QCOMPARE(card->leadingKind(), QStringLiteral("progress"));
        QVERIFY(card->shownTexts().contains(translate(QStringLiteral("region_select"))));
        // The selecting look must not block the button, or a user with nothing to pick would have
        // no way on from the card.
        QVERIFY(userClick(card->button()));
        QCOMPARE(scope.navigator.moves.size(), 1);
        QCOMPARE(scope.navigator.moves.first().first, QStringLiteral("nodes"));
        QVERIFY(renderShots(scope.ui.root.get(), QStringLiteral("location-card-selecting")));
    }

    // A signup selection outlives the new-user state only for admins.
    void signupSelectionCleanUp_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("kept");
        QTest::newRow("user") << false << false;
        QTest::newRow("admin") << true << true;
    }

    void signupSelectionCleanUp() {
        QFETCH(bool, admin);
        QFETCH(bool, kept);
        ScreenScope scope;
        scope.signIn(QStringLiteral("free"), admin, false);
        const Json signupNode = entry("2", "free_signup", "jp");
        // Stored before the load, so that the model comes up with the selection in place. The trip
        // through parseNode and nodeToJson gives the node the form that serialising a parsed node
        // yields, not the raw form of the service.
        scope.nodes.storeSelection(QStringLiteral("free_signup"), QStringLiteral("jp"),
                                   nodeToJson(parseNode(signupNode)));
        // The signup node is still in the list, so a selection that disappears was not lost for
        // want of its node.
        NodesModel& model = scope.load(Json::array({entry("1", "free", "us"), signupNode}));
        // Confirms that the selection survived loading. Its later loss can then be put down to the
        // card, which is opened next.
        QVERIFY(model.selection());
        openCard(scope);
        // The card's clean-up of a selection it may not keep runs within this.
        QTest::qWait(300);
        QCOMPARE(model.selection().has_value(), kept);
    }

    // The nodes screen opens on the tier of the selection, else of the account, else on its
    // first tab.
    void tapParameters_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QVariantMap>("params");
        // The selection and the account name different tiers here, so "vip" in the parameters
        // proves that the selection comes first.
        QTest::newRow("selection") << "vip"
                                   << "regular" << QVariantMap{{"type", "vip"}};
        // The list loaded below has no regular node, yet the account's tier is still passed on:
        // the parameter does not depend on what is listed.
        QTest::newRow("access type") << ""
                                     << "regular" << QVariantMap{{"type", "regular"}};
        QTest::newRow("neither") << ""
                                 << "" << QVariantMap{};
    }

    void tapParameters() {
        QFETCH(QString, selected);
        QFETCH(QString, access);
        QFETCH(QVariantMap, params);
        ScreenScope scope;
        // An empty access means that nobody signs in at all, not that a user without a tier does.
        if (!access.isEmpty())
            scope.signIn(access);
        const Json vipNode = entry("3", "vip", "gb");
        if (!selected.isEmpty())
            scope.nodes.storeSelection(selected, QStringLiteral("gb"),
                                       nodeToJson(parseNode(vipNode)));
        scope.load(Json::array({entry("1", "free", "us"), vipNode}));
        HomeLocationCard* card = openCard(scope);
        QVERIFY(userClick(card->button()));
        QCOMPARE(scope.navigator.moves.size(), 1);
        QCOMPARE(scope.navigator.moves.first().first, QStringLiteral("nodes"));
        // Here missing parameters and an empty map count as the same, since both name no tier.
        QCOMPARE(scope.navigator.moves.first().second.value_or(QVariantMap()), params);
    }

    // What the card shows: the region with its tier (and, for an admin, the node), or the call
    // to select one.
    void render_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("tier");
        QTest::addColumn<bool>("admin");
        QTest::newRow("product, vip") << "velmora"
                                      << "vip" << false;
        QTest::newRow("second, regular") << "tesk"
                                         << "regular" << false;
        QTest::newRow("product, free, admin") << "velmora"
                                              << "free" << true;
        QTest::newRow("second, none") << "tesk"
                                      << "" << false;
    }

    void render() {
        QFETCH(QString, brand);
        QFETCH(QString, tier);
        QFETCH(bool, admin);
        ScreenScope scope;
        useBrand(brand);
        // The account is vip in every row while the selected tier varies, so the tier label
        // checked below must come from the selection.
        scope.signIn(QStringLiteral("vip"), admin);
        // Without a tier the list still holds a free node, but it is not stored as the selection.
        // The card then has something to offer and nothing chosen. For an admin the node is also
        // marked disabled, for the check of the node row.
        const Json node = entry("1", tier.isEmpty() ? "free" : tier, "jp_tokyo",
                                Json{{"disable", admin ? "true" : "false"}});
        if (!tier.isEmpty())
            scope.nodes.storeSelection(tier, QStringLiteral("jp_tokyo"),
                                       nodeToJson(parseNode(node)));
        scope.load(Json::array({node}), Json::object(), Json{{"en", {{"jp_tokyo", "Tokyo"}}}});
        // The region names may arrive after the load returns. Opening the card earlier could show
        // "jp_tokyo" in place of "Tokyo".
        QVERIFY(QTest::qWaitFor(
            [&] { return scope.nodes.model().regionNames().value("en").contains("jp_tokyo"); },
            3000));
        HomeLocationCard* card = openCard(scope);
        QTest::qWait(200);
        if (tier.isEmpty()) {
            QCOMPARE(card->leadingKind(), QStringLiteral("icon"));
        } else {
            QCOMPARE(card->leadingKind(), QStringLiteral("flag"));
            QVERIFY(card->shownTexts().contains(QStringLiteral("Tokyo")));
            // The keys do not match the tier names: "vip" is labelled by node_svip and "regular"
            // by node_vip. Swapping them to look consistent would show the wrong tier.
            const QString label = tier == "vip"       ? QStringLiteral("node_svip")
                                  : tier == "regular" ? QStringLiteral("node_vip")
                                                      : QStringLiteral("node_free");
            QVERIFY(card->shownTexts().contains(translate(label)));
        }
        QCOMPARE(card->adminNodeRow() != nullptr, admin);
        if (admin) {
            // The second label of the row carries the disabled mark; value() is used so that a
            // short list is not indexed out of range.
            auto* disabled = card->adminNodeRow()->findChildren<QLabel*>().value(1);
            QCOMPARE(disabled->text(), QStringLiteral("disabled"));
            QCOMPARE(disabled->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFF44336));
        }
        // Brand and tier keep the pictures of the rows apart, for example
        // "location-card-velmora-vip" and "location-card-tesk-none".
        const QString name = QStringLiteral("location-card-") + brand + u'-' +
                             (tier.isEmpty() ? QStringLiteral("none") : tier);
        QVERIFY(renderShots(scope.ui.root.get(), name));
        // Keyboard focus turns the texts black.
        card->button()->setFocus(Qt::TabFocusReason);
        // The card builds its texts again for the focus.
        const auto titleInk = [&] {
            // The label is looked up on each call, as one found earlier may have been replaced.
            // While there is none, an invalid colour is returned, which is not black, so the
            // polling goes on.
            auto* title = card->findChild<QLabel*>(tier.isEmpty() ? "notSelected" : "locationName");
            return title ? title->palette().color(QPalette::WindowText) : QColor();
        };
        QTRY_COMPARE(titleInk(), QColor(Qt::black));
        QVERIFY(renderShots(scope.ui.root.get(), name + QStringLiteral("-focused")));
        useBrand(QStringLiteral("Tesk"));
    }

    // Names from the service show as they came, never as markup: the region's name and, for an
    // admin, the node's name and its provider. What a reader of the screen is told is what the
    // label shows.
    void remoteNamesShowAsPlainText() {
        ScreenScope scope;
        // Signed in as an admin, because the node's name and provider are shown only in the admin
        // row.
        scope.signIn(QStringLiteral("vip"), true);
        const QString region = QStringLiteral("<b>Tokyo</b> <img src=\"qrc:/x.png\">");
        const QString nodeName = QStringLiteral("Edge<br>1");
        // The entity is part of the test: read as markup it would show "&", while as plain text
        // all of "&amp;" has to stay.
        const QString provider = QStringLiteral("<i>Net</i> &amp; Co");
        const Json node = entry("1", "free", "jp_tokyo",
                                Json{{"name", toStd(nodeName)}, {"provider", toStd(provider)}});
        scope.nodes.storeSelection(QStringLiteral("free"), QStringLiteral("jp_tokyo"),
                                   nodeToJson(parseNode(node)));
        scope.load(Json::array({node}), Json::object(),
                   Json{{"en", {{"jp_tokyo", toStd(region)}}}});
        QVERIFY(QTest::qWaitFor(
            [&] { return scope.nodes.model().regionNames().value("en").contains("jp_tokyo"); },
            3000));
        HomeLocationCard* card = openCard(scope);
        // Both parts are waited for, since the checks below use the labels without testing for
        // null.
        QTRY_VERIFY(card->findChild<QLabel*>("locationName") && card->adminNodeRow());
        QCOMPARE(readAloud(card->findChild<QLabel*>("locationName")), region);
        QStringList adminTexts;
        for (QLabel* label : card->adminNodeRow()->findChildren<QLabel*>())
            adminTexts << readAloud(label);
        // Comparing whole lists fixes the order and the number as well: the name, then the
        // provider, and no further label for a node that is not disabled.
        QCOMPARE(adminTexts, (QStringList{nodeName, provider}));
    }
};

TESK_TEST(HomeLocationCardTest)
#include "tst_home_location_card.moc"
