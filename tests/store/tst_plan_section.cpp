/*
 * Checks one tier of the store's plan list: which plan it selects by itself, how presses, keys and
 * reloads change that, and what its cards show. Plans come from a fake service, are loaded into
 * the fixture's store and are shown by a section in a real window. The section reports a choice
 * through a callback; a small helper records it and hands it back, and the cards' selected state
 * is checked after that round trip. A test sets its brand and loads its plans before it opens the
 * section, and the window is destroyed before the fixture.
 */
#include "core/localisation.h"
#include "store/plan_texts.h"
#include "store/prices.h"
#include "store/screens/plan_card.h"
#include "store/screens/plan_section.h"
#include "ui/app_theme.h"
#include "ui/icon_button.h"

#include "store_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// One plan of the plans answer with its price map given whole.
Json planWith(const QString& pid, const QString& type, double weight, Json price,
              Json extra = Json::object()) {
    // The 0 holds the price's place until the next line overwrites it. The price map travels as
    // JSON text inside a string field, so it is serialised rather than nested.
    Json entry = planEntry(pid, type, QStringLiteral("money"), 0, weight, extra);
    entry["price"] = toStd(toJsonText(price));
    return entry;
}

// Lengths count 1440 to the day, so the base length of 43200 is 30 days. The flags are merged last
// and replace a key that is already there.
Json priceMap(qint64 rmb, qint64 reference, Json flags = Json::object()) {
    Json price = {{"rmb", rmb}, {"rmb_display", reference}, {"time_display", 43200}};
    price.update(flags);
    return price;
}

// A few plans of each tier: a discounted one with its rate and unit price, a recommended one,
// a popular one with a bonus and one of everything left plain.
Json variedPlans() {
    // A name may be plain text or, as here, JSON text with one entry per language; the other plans
    // use the plain form.
    const Json named = {
        {"name", toStd(toJsonText(Json{{"en", "Monthly"}, {"zh_hans", "月付"}, {"cn", "月付"}}))}};
    Json monthly = named;
    monthly["link"] = 1;
    monthly["flow"] = -1;
    // Order and flags matter to the tests below: 12 and 22 are the first recommended plans of
    // their tiers, and 12 sits at index 1, where reloadControl() removes it. Plan 13 carries the
    // bonus: its length of 518400 is 360 days against a base of 432000, which is 300.
    return Json::array({
        planWith("11", "basic", 1,
                 priceMap(1500, 2000, {{"show_discount_rate", true}, {"show_unit_price", true}}),
                 monthly),
        planWith("12", "basic", 2, priceMap(3900, 3900, {{"recommended", true}}),
                 {{"name", "Quarterly"}, {"time", 129600}, {"link", 3}, {"flow", 107374182400}}),
        planWith("13", "basic", 3,
                 Json{{"rmb", 12900},
                      {"rmb_display", 15900},
                      {"time_display", 36000 * 12},
                      {"popular", true},
                      {"show_discount_rate", true}},
                 {{"name", "Yearly"}, {"time", 43200 * 12}, {"link", 5}, {"flow", -1}}),
        planWith("21", "vip", 1, priceMap(3000, 4500, {{"show_discount_rate", true}}),
                 {{"name", "VIP monthly"}, {"link", 2}, {"flow", -1}}),
        planWith("22", "vip", 2, priceMap(8000, 8000, {{"recommended", true}, {"popular", true}}),
                 {{"name", "VIP quarterly"}, {"time", 129600}, {"link", 3}, {"flow", -1}}),
    });
}

// The store screen's part: it keeps the selection and hands it back to the section.
struct Caller {
    // Holds the calls in order, with an empty optional for a cleared selection, so the size tells
    // how often the section asked.
    QList<std::optional<Plan>> selections;
    // Set by openSection() once the section is built. A call before that is recorded but not
    // handed back.
    PlanSection* section = nullptr;

    std::function<void(const std::optional<Plan>&)> onSelect() {
        // Reads the section pointer at the time of the call, so the function can go into the
        // section's fields before there is a section.
        return [this](const std::optional<Plan>& plan) {
            selections.push_back(plan);
            if (section)
                section->setSelectedPlan(plan);
        };
    }
    // Separate markers keep the odd cases apart in a failed comparison: no call so far, a last
    // call that cleared the selection, and a plan without a pid.
    QString lastPid() const {
        if (selections.isEmpty())
            return QStringLiteral("<no call>");
        return selections.last() ? selections.last()->pid.value_or(QStringLiteral("?"))
                                 : QStringLiteral("<none>");
    }
};

// A missing label and a hidden one read the same, so a test row need not know which way the card
// leaves a text out.
QString labelText(QWidget* card, const char* name) {
    auto* label = card->findChild<QLabel*>(QLatin1String(name));
    return label && !label->isHidden() ? shownText(label) : QStringLiteral("<hidden>");
}

// The ribbon is read through its accessible name rather than a label's text, and a card without
// one gives a marker.
QString ribbonText(QWidget* card) {
    auto* ribbon = card->findChild<QWidget*>(QStringLiteral("planRibbon"));
    return ribbon ? ribbon->accessibleName() : QStringLiteral("<none>");
}

} // namespace

class PlanSectionTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;
    // Owns the section and its cards through the widget tree. openSection() replaces it and
    // cleanup() lets it go.
    std::unique_ptr<QWidget> window;

    // Serves the plans and loads them through the store, where the section finds them. At least
    // one regular plan is required, so a list of VIP plans alone makes this return false.
    bool loadPlans(const Json& plans) {
        answerPlans(*fixture.service, plans);
        PlansLoad load;
        load.category = QStringLiteral("buy");
        const std::optional<PlansLoadResult> result =
            awaitTask(fixture.store->loadPlans(std::move(load)));
        return result && result->loaded && !fixture.store->regularPlans().isEmpty();
    }

    // The section in a shown window of the client's size; `beforeShow` sees it first.
    PlanSection* openSection(PlanSectionFields fields, Caller& caller,
                             const std::function<void(PlanSection*)>& beforeShow = {}) {
        fields.onSelect = caller.onSelect();
        // The theme is taken as it stands now, so a change of brand has to come before the section
        // is opened.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyAppTheme(*app, currentAppTheme());
        window = std::make_unique<QWidget>();
        window->resize(420, 720);
        fillWithBrandBackground(*window);
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the section reaches the window's edges, so the window's width is also
        // the width the cards have to fit.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* section = new PlanSection(std::move(fields), window.get());
        layout->addWidget(section);
        caller.section = section;
        // Runs after building and before showing, so a signal spy is in place for whatever the
        // section sends once it is shown.
        if (beforeShow)
            beforeShow(section);
        window->show();
        window->activateWindow();
        // Focus and key presses need an active window. The null result makes the QVERIFY in the
        // calling test stop it there.
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return section;
    }

    // By default the section may choose a plan by itself; tests that want the first choice to be
    // their own, or no choice, pass false.
    static PlanSectionFields tier(const QString& type, bool autoSelect = true) {
        PlanSectionFields fields;
        fields.type = type;
        fields.autoSelect = autoSelect;
        return fields;
    }

    // Gives null for a pid that has no card in this section, which includes the plans of the other
    // tier.
    static PlanCard* cardOf(PlanSection* section, const QString& pid) {
        for (PlanCard* card : section->cards()) {
            if (card->plan().pid == pid)
                return card;
        }
        return nullptr;
    }

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() {
        // The section reacts to the store's notifications, so the window goes before the fixture
        // takes the store down.
        window.reset();
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    void preselection_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("tab");
        // In each row the section shows the tier the plan does not belong to, so its own automatic
        // choice, 12 or 22, would differ from the expected plan. The id is the pid behind a
        // prefix, and tab 0 stands for the regular tier, tab 1 for VIP.
        QTest::newRow("a VIP plan by id") << "regular"
                                          << "plan-21"
                                          << ""
                                          << "21" << 1;
        QTest::newRow("a regular plan by pid") << "vip"
                                               << ""
                                               << "13"
                                               << "13" << 0;
        QTest::newRow("a VIP plan by pid") << "regular"
                                           << ""
                                           << "22"
                                           << "22" << 1;
    }
    // The preselected plan is selected whichever tier the section shows, and the tabs are asked
    // to move to its tier.
    void preselection() {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, pid);
        QFETCH(QString, selected);
        QFETCH(int, tab);
        QVERIFY(loadPlans(variedPlans()));
        PlanSectionFields fields = tier(type);
        // An empty column leaves the field unset instead of asking for a plan with an empty name.
        if (!id.isEmpty())
            fields.preselectId = id;
        if (!pid.isEmpty())
            fields.preselectPid = pid;
        Caller caller;
        std::unique_ptr<QSignalSpy> tabs;
        // The spy is made in the callback because the request may be sent as soon as the section
        // is shown, before openSection() returns.
        PlanSection* section = openSection(std::move(fields), caller, [&](PlanSection* built) {
            tabs = std::make_unique<QSignalSpy>(built, &PlanSection::tabRequested);
        });
        QVERIFY(section);
        QVERIFY(QTest::qWaitFor([&] { return tabs->size() == 1; }, 2000));
        QCOMPARE(tabs->first().first().toInt(), tab);
        // A single call also shows that no automatic choice came on top of the preselection,
        // although tier() leaves it switched on.
        QCOMPARE(caller.selections.size(), 1);
        QCOMPARE(caller.lastPid(), selected);
    }

    void automaticSelection_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("recommended");
        QTest::addColumn<QString>("selected");
        // The flag decides, not the position: 11 and 21 come first in their tiers, but 12 and 22
        // are the ones recommended.
        QTest::newRow("regular: the first recommended") << "regular" << true << "12";
        QTest::newRow("VIP: the first recommended") << "vip" << true << "22";
        QTest::newRow("none recommended") << "regular" << false << "<no call>";
    }
    void automaticSelection() {
        QFETCH(QString, type);
        QFETCH(bool, recommended);
        QFETCH(QString, selected);
        Json plans = variedPlans();
        if (!recommended) {
            for (Json& plan : plans) {
                // The price is JSON text in a string, so the flag is removed by parsing it,
                // erasing the key and writing the text back.
                Json price = *parseJson(jsonString(plan, "price"));
                price.erase("recommended");
                plan["price"] = toStd(toJsonText(price));
            }
        }
        QVERIFY(loadPlans(plans));
        Caller caller;
        PlanSection* section = openSection(tier(type), caller);
        QVERIFY(section);
        // A choice can be waited for, but the lack of one cannot, so the other branch gives the
        // section 50 ms in which a wrong call would show.
        if (recommended)
            QVERIFY(QTest::qWaitFor([&] { return !caller.selections.isEmpty(); }, 2000));
        else
            QTest::qWait(50);
        QCOMPARE(caller.lastPid(), selected);
        QCOMPARE(caller.selections.size(), recommended ? 1 : 0);
        // The card is marked once the selection has come back through the caller.
        if (recommended)
            QVERIFY(cardOf(section, selected)->isSelected());
    }

    // A section out of sight leaves the choice to the one shown, and makes it once shown.
    void hiddenSectionWaits() {
        QVERIFY(loadPlans(variedPlans()));
        Caller caller;
        PlanSection* section = openSection(tier(QStringLiteral("vip")), caller);
        QVERIFY(section);
        QVERIFY(QTest::qWaitFor([&] { return !caller.selections.isEmpty(); }, 2000));
        // The first automatic choice is over, so the record is emptied to make later calls stand
        // out.
        caller.selections.clear();
        // Goes straight to the section and past the caller, so nothing is recorded. With no plan
        // selected, the section has a reason to choose again.
        section->setSelectedPlan(std::nullopt);
        section->hide();
        // Prompts the section through the store while it is hidden; a choice made now would land
        // in the emptied record.
        fixture.store->notifyListeners();
        QTest::qWait(50);
        QVERIFY(caller.selections.isEmpty());
        section->show();
        QVERIFY(QTest::qWaitFor([&] { return !caller.selections.isEmpty(); }, 2000));
        QCOMPARE(caller.lastPid(), QStringLiteral("22"));
    }

    // A card pressed at its place in the window, or taken with the keyboard, asks for its plan.
    void cardsSelect() {
        QVERIFY(loadPlans(variedPlans()));
        Caller caller;
        // Automatic choice is off, so the recommended plan 12 does not get in before the press.
        PlanSection* section = openSection(tier(QStringLiteral("regular"), false), caller);
        QVERIFY(section);
        // Three of the five plans count here, since plans typed basic belong to the tier named
        // regular.
        QCOMPARE(section->cards().size(), 3);
        PlanCard* yearly = cardOf(section, QStringLiteral("13"));
        QVERIFY(userClick(yearly));
        QCOMPARE(caller.lastPid(), QStringLiteral("13"));
        QVERIFY(yearly->isSelected());
        QVERIFY(!cardOf(section, QStringLiteral("11"))->isSelected());

        PlanCard* monthly = cardOf(section, QStringLiteral("11"));
        monthly->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return monthly->hasFocus(); }, 1000));
        // Keys are sent to the window, which passes them to the focused widget, so the focus is
        // tested together with the card's own reaction.
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
        QCOMPARE(caller.lastPid(), QStringLiteral("11"));
        // A focused card reads in black.
        QCOMPARE(monthly->findChild<QLabel*>(QStringLiteral("planLength"))
                     ->palette()
                     .color(QPalette::WindowText),
                 QColor(Qt::black));
        // Down moves from 11 to the next card, 12, and Return takes it, so Space and Return are
        // both shown to select.
        QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QCOMPARE(caller.lastPid(), QStringLiteral("12"));
    }

    // The reload control fetches again, spins meanwhile and tells the outcome for a while; a
    // reload without the selected plan clears the selection.
    void reloadControl() {
        // Short enough for the outcome text to vanish within the waits below. The setting is
        // shared, so a test that depends on it sets its own value.
        planSectionTiming().reloadResultShown = 300ms;
        QVERIFY(loadPlans(variedPlans()));
        Caller caller;
        PlanSection* section = openSection(tier(QStringLiteral("regular")), caller);
        QVERIFY(section);
        // Waits for the automatic choice of 12, so that the reload has a selection to lose.
        QVERIFY(QTest::qWaitFor([&] { return caller.lastPid() == QLatin1String("12"); }, 2000));

        Json without = variedPlans();
        // Index 1 is plan 12, the selected one and the regular tier's sole recommended one, so the
        // reload leaves nothing to choose automatically in its place.
        without.erase(1);
        FakeAnswer slow = FakeAnswer::json(Json{{"status", "ok"}, {"prices", without}});
        // The delay keeps the fetch running long enough for reloading() and the spinner to be
        // checked right after the click.
        slow.delayMs = 200;
        answerStore(*fixture.service, kPlansPaths, [slow](const RecordedRequest&) { return slow; });
        // Taken after the first load, so the comparison below shows that one press makes exactly
        // one more request.
        const int fetches = fixture.service->requestsTo(kPlansPaths.current).size();
        QVERIFY(userClick(section->reloadButton()));
        QVERIFY(section->reloading());
        QVERIFY(section->findChild<QWidget*>(QStringLiteral("planReloadSpinner")));
        QVERIFY(QTest::qWaitFor([&] { return !section->reloading(); }, 5000));
        QCOMPARE(fixture.service->requestsTo(kPlansPaths.current).size(), fetches + 1);
        QCOMPARE(section->statusText(), translate(QStringLiteral("plan_update_success")));
        // Once the reload is over the spinner may be gone or merely hidden, and either passes.
        QVERIFY(!section->findChild<QWidget*>(QStringLiteral("planReloadSpinner")) ||
                section->findChild<QWidget*>(QStringLiteral("planReloadSpinner"))->isHidden());
        // Searches the whole record, so the clearing call need not be the last one.
        QVERIFY(std::any_of(caller.selections.begin(), caller.selections.end(),
                            [](const std::optional<Plan>& plan) { return !plan; }));
        QCOMPARE(section->cards().size(), 2);
        // Waits until the first outcome is gone, so the text checked after the next reload belongs
        // to that reload.
        QVERIFY(QTest::qWaitFor([&] { return section->statusText().isEmpty(); }, 2000));

        // From here the service refuses, and this time the reload is started from the keyboard.
        answerStore(*fixture.service, kPlansPaths, refusingHandler(QStringLiteral("db down")));
        section->reloadButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return section->reloadButton()->hasFocus(); }, 1000));
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !section->reloading(); }, 5000));
        QCOMPARE(section->statusText(), translate(QStringLiteral("plan_update_failed")));
        // The plans shown stay.
        QCOMPARE(section->cards().size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return section->statusText().isEmpty(); }, 2000));
    }

    void cardTexts_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QByteArray>("price");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        // Takes the percentage off and what remains in tenths of the reference price: 7000 against
        // 10000 gives 30 and 7.
        const auto discount = [](const char* off, const char* rate) {
            return translate(QStringLiteral("plan_discount_rate"), std::nullopt,
                             {{QStringLiteral("percentage_off"), QLatin1String(off)},
                              {QStringLiteral("remaining_price"), QLatin1String(rate)}});
        };
        // This plan costs more than its reference: 12000 against 10000 gives -20 off and 12 tenths
        // remaining. The velmora card hides such a discount, the tesk card prints it.
        const QByteArray dearer = R"({"rmb": 12000, "rmb_display": 10000,
                                      "show_discount_rate": true})";
        QTest::newRow("a dearer plan: no discount on the product's card")
            << "velmora" << dearer << QByteArray("{}") << "planDiscount"
            << "<hidden>";
        QTest::newRow("a dearer plan: its discount on the second brand's card")
            << "tesk" << dearer << QByteArray("{}") << "planDiscount" << discount("-20", "12");
        const QByteArray cheaper = R"({"rmb": 7000, "rmb_display": 10000,
                                       "show_discount_rate": true})";
        for (const char* brand : {"velmora", "tesk"}) {
            QTest::addRow("%s: 30 off", brand)
                << brand << cheaper << QByteArray("{}") << "planDiscount" << discount("30", "7");
        }
        QTest::newRow("a discount not to show")
            << "tesk" << QByteArray(R"({"rmb": 7000, "rmb_display": 10000})") << QByteArray("{}")
            << "planDiscount"
            << "<hidden>";
        // A base of 36000 is 25 days at 1440 to the day. The plan itself lasts 30 days, so the
        // card strikes out 25, names a bonus of 5 and gives 30 as the length.
        const QByteArray bonus = R"({"rmb": 3000, "time_display": 36000})";
        const QString bonusText = translate(QStringLiteral("plan_time_bonus"), std::nullopt,
                                            {{QStringLiteral("days"), QStringLiteral("25")},
                                             {QStringLiteral("days_bonus"), QStringLiteral("5")}});
        const QString thirtyDays =
            translate(QStringLiteral("days_display"), std::nullopt,
                      {{QStringLiteral("days"), QStringLiteral("30")},
                       {QStringLiteral("day_unit"), translate(QStringLiteral("day_unit"))}});
        for (const char* brand : {"velmora", "tesk"}) {
            QTest::addRow("%s: the base days struck", brand)
                << brand << bonus << QByteArray("{}") << "planStruckDays"
                << "25";
            QTest::addRow("%s: the bonus", brand)
                << brand << bonus << QByteArray("{}") << "planBonus" << bonusText;
            QTest::addRow("%s: the length with the bonus", brand)
                << brand << bonus << QByteArray("{}") << "planLength" << thirtyDays;
        }
        // Without time_display there is no base length to measure a bonus against.
        QTest::newRow("no base length, no bonus")
            << "tesk" << QByteArray(R"({"rmb": 3000})") << QByteArray("{}") << "planBonus"
            << "<hidden>";
        QTest::newRow("unlimited data")
            << "velmora" << QByteArray(R"({"rmb": 3000})") << QByteArray(R"({"flow": -1})")
            << "planData"
            << translate(QStringLiteral("plan_data"), std::nullopt,
                         {{QStringLiteral("data"), translate(QStringLiteral("unlimited"))}});
        QTest::newRow("one device") << "tesk" << QByteArray(R"({"rmb": 3000})")
                                    << QByteArray(R"({"link": 1})") << "planDevices"
                                    << translate(QStringLiteral("plan_device"), std::nullopt,
                                                 {{QStringLiteral("count"), QStringLiteral("1")}});
        QTest::newRow("three devices")
            << "velmora" << QByteArray(R"({"rmb": 3000})") << QByteArray(R"({"link": 3})")
            << "planDevices"
            << translate(QStringLiteral("plan_device_plural"), std::nullopt,
                         {{QStringLiteral("count"), QStringLiteral("3")}});
        // Prices are in hundredths, so 3000 is 30.00, and spread over 30 days that makes 1.0 a
        // day.
        QTest::newRow("the unit price")
            << "velmora" << QByteArray(R"({"rmb": 3000, "show_unit_price": true})")
            << QByteArray("{}") << "planUnitPrice"
            << translate(
                   QStringLiteral("plan_unit_price"), std::nullopt,
                   {{QStringLiteral("plan_unit_price"),
                     formatPlanPrice(Plan(), false, QStringLiteral("rmb"), 1.0)},
                    {QStringLiteral("plan_unit"), translate(QStringLiteral("plan_day_unit"))}});
        // A length of 600 is below the 1440 of one day, so no price per day is stated even though
        // the flag asks for it.
        QTest::newRow("shorter than a day: no unit price")
            << "velmora" << QByteArray(R"({"rmb": 3000, "show_unit_price": true})")
            << QByteArray(R"({"time": 600})") << "planUnitPrice"
            << "<hidden>";
        // An rmb that is no number takes away the price, the unit price and the discount together,
        // although the reference and both flags are present.
        for (const char* label : {"planPrice", "planUnitPrice", "planDiscount"}) {
            QTest::addRow("no readable price: no %s", label)
                << "tesk"
                << QByteArray(R"({"rmb": "lots", "rmb_display": 10000, "show_unit_price": true,
                                  "show_discount_rate": true})")
                << QByteArray("{}") << label << "<hidden>";
        }
        // The reference of 10000 hundredths is expected as 100.0, beside the lower price the plan
        // really costs.
        QTest::newRow("the price and its reference")
            << "velmora" << cheaper << QByteArray("{}") << "planReferencePrice"
            << formatPlanPrice(Plan(), false, QStringLiteral("rmb"), 100.0);
    }
    void cardTexts() {
        QFETCH(QString, brand);
        QFETCH(QByteArray, price);
        QFETCH(QByteArray, extra);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        useBrand(brand);
        // Both columns hold JSON text: price becomes the entry's price string, while extra sets
        // fields of the entry itself, such as flow, link or time.
        Json entry = planWith(QStringLiteral("11"), QStringLiteral("basic"), 1, *parseJson(price),
                              *parseJson(extra));
        QVERIFY(loadPlans(Json::array({entry})));
        Caller caller;
        PlanSection* section = openSection(tier(QStringLiteral("regular"), false), caller);
        QVERIFY(section);
        QCOMPARE(section->cards().size(), 1);
        PlanCard* card = section->cards().first();
        // The card's style goes with the brand, so this confirms that the row tests the card it
        // names.
        QCOMPARE(card->cardStyle(),
                 brand == QLatin1String("tesk") ? PlanCardStyle::Tesk : PlanCardStyle::Vel);
        QCOMPARE(labelText(card, label.toLatin1().constData()), shown);
    }

    void ribbons_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<bool>("popular");
        QTest::addColumn<bool>("recommended");
        QTest::addColumn<QString>("ribbon");
        for (const char* brand : {"velmora", "tesk"}) {
            // A card has room for one ribbon text, and recommended wins over popular when both are
            // set.
            QTest::addRow("%s: both", brand)
                << brand << true << true << translate(QStringLiteral("plan_recommended"));
            QTest::addRow("%s: popular", brand)
                << brand << true << false << translate(QStringLiteral("plan_special"));
            QTest::addRow("%s: neither", brand) << brand << false << false << "<none>";
        }
    }
    void ribbons() {
        QFETCH(QString, brand);
        QFETCH(bool, popular);
        QFETCH(bool, recommended);
        QFETCH(QString, ribbon);
        useBrand(brand);
        QVERIFY(loadPlans(Json::array(
            {planWith(QStringLiteral("11"), QStringLiteral("basic"), 1,
                      Json{{"rmb", 3000}, {"popular", popular}, {"recommended", recommended}})})));
        Caller caller;
        PlanSection* section = openSection(tier(QStringLiteral("regular"), false), caller);
        QVERIFY(section);
        QCOMPARE(ribbonText(section->cards().first()), ribbon);
    }

    void renders_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("type");
        for (const char* brand : {"velmora", "tesk"}) {
            for (const char* type : {"regular", "vip"})
                QTest::addRow("%s %s", brand, type) << brand << type;
        }
    }
    // A section of varied plans (selected, ribboned, discounted), in each brand and tier.
    void renders() {
        QFETCH(QString, brand);
        QFETCH(QString, type);
        useBrand(brand);
        // Long enough for the reload's outcome text to be still showing when the picture is taken.
        planSectionTiming().reloadResultShown = 60s;
        QVERIFY(loadPlans(variedPlans()));
        Caller caller;
        PlanSection* section = openSection(tier(type), caller);
        QVERIFY(section);
        // The picture is to include a selected card, so the automatic choice has to come first.
        QVERIFY(QTest::qWaitFor([&] { return !caller.selections.isEmpty(); }, 2000));
        // Fetches the same plans again, so the selected one is still among them, and brings up the
        // outcome text.
        section->reload();
        QVERIFY(QTest::qWaitFor([&] { return !section->reloading(); }, 5000));
        for (PlanCard* card : section->cards()) {
            // Badges are loaded asynchronously, and a picture taken too early could lack them.
            auto* badge = card->findChild<AsyncAssetImage*>(QStringLiteral("planBadge"));
            QVERIFY(QTest::qWaitFor([&] { return badge->resolved(); }, 2000));
            // No card may reach past the section's right edge, which would cut it off in the
            // window.
            QVERIFY(card->geometry().right() <= section->width());
        }
        QTest::qWait(20);
        QVERIFY(renderShots(window.get(), QStringLiteral("plan_section_%1_%2").arg(brand, type)));
    }
};

TESK_TEST(PlanSectionTest)
#include "tst_plan_section.moc"
