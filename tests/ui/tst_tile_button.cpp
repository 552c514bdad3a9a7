/*
 * These tests check the tile button's link to its controller: the controller's value sets the
 * tile's width and spinner, and its busy state decides whether a press counts. FormScreen ties the
 * two to a real request, from the press through ApiClient to a local fake service and back to the
 * answer that frees the tile. The client and the service are made anew for each test, and process
 * state is reset on both sides of it.
 */
#include "api/api_client.h"
#include "api/sending.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "ui/tile_button.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// A form screen as the account screens build one: the tile's press sends one request and keeps
// the controller busy until its answer arrives.
class FormScreen : public QWidget {
public:
    explicit FormScreen(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {
        controller = new TileController(this, 400ms);
        TileButtonFields fields;
        fields.label = QStringLiteral("Sign in");
        fields.controller = controller;
        // A press cannot wait for the request, so the task is detached and runs on by itself;
        // submit therefore has to cope with the screen going away.
        fields.onTap = [this] { detach(submit()); };
        tile = new TileButton(std::move(fields), this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tile);
    }

    TileController* controller;
    TileButton* tile;
    int answers = 0;

private:
    QCoro::Task<> submit() {
        // The screen may be deleted while the request is under way, so the guard is tested after
        // the wait before any member is touched.
        QPointer<FormScreen> self(this);
        // Busy is set before the first suspension, within the press itself, so a second press
        // finds the controller busy even if it follows at once.
        controller->setBusy(true);
        RequestOptions options;
        options.params = Json{{"account", "alice"}};
        (void)co_await sendApiRequest(client_, QStringLiteral("/api/v3/login"), options);
        if (!self)
            co_return;
        // The response is dropped unread: any end of the request, a failed one included, counts as
        // an answer and frees the tile.
        ++answers;
        controller->setBusy(false);
    }

    std::shared_ptr<ApiClient> client_;
};

} // namespace

class TileButtonTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> service;
    std::shared_ptr<ApiClient> client;

private slots:
    void init() {
        // The reset comes first, so that the client registered next lands in a clean registry.
        resetProcessState();
        client = std::make_shared<ApiClient>();
        registry().registerSingleton(client);
        service = startHttpService();
        QVERIFY(service);
        useHost(service->baseUrl());
    }
    void cleanup() {
        service.reset();
        resetProcessState();
    }

    void widthFollowsTheController_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("rest") << 0.0 << 400 << false;
        QTest::newRow("half of the shrink") << 0.075 << 225 << false;
        QTest::newRow("just above 75") << 0.139 << 76 << false;
        // The rows fit a straight line from 400 at 0 to 50 at 0.15, flat after that. At 0.139 it
        // gives 400 - 350 * 0.139 / 0.15 = 75.67, rounded to 76 and without a spinner; at 0.13929
        // it gives 74.99, rounded to 75, and the spinner shows.
        QTest::newRow("at 75") << 0.13929 << 75 << true;
        QTest::newRow("shrunk") << 0.15 << 50 << true;
        QTest::newRow("end") << 1.0 << 50 << true;
    }
    void widthFollowsTheController() {
        QFETCH(double, value);
        QFETCH(int, width);
        QFETCH(bool, spinner);
        // The controller is declared before the tile, which holds a pointer to it, so the tile is
        // destroyed first.
        TileController controller;
        TileButtonFields fields;
        fields.label = QStringLiteral("Go");
        fields.controller = &controller;
        TileButton tile(std::move(fields));
        controller.setValue(value);
        QCOMPARE(tile.tileWidth(), width);
        QCOMPARE(tile.showsSpinner(), spinner);
    }

    // A double press sends one request: the busy controller ignores the second; once the answer
    // is in, the tile is full width again and takes presses.
    void doublePressSendsOneRequest() {
        UiRoot ui;
        auto* screen = new FormScreen(client);
        screen->setParent(ui.root.get());
        screen->setGeometry(ui.root->rect());
        screen->show();
        FakeAnswer slow = FakeAnswer::json(Json{{"status", "ok"}});
        // The delay keeps the request open while the second and third presses arrive.
        slow.delayMs = 300;
        service->answer(QStringLiteral("/api/v3/login"), slow);

        // The point is taken once, at full width, so both presses of the pair land on the same
        // spot even if the tile has begun to shrink.
        const QPoint centre = screen->tile->rect().center();
        QVERIFY(userClick(screen->tile, centre));
        QVERIFY(userClick(screen->tile, centre));
        QVERIFY(screen->controller->busy());
        QVERIFY(QTest::qWaitFor([&] { return screen->tile->showsSpinner(); }, 2000));
        // This third press meets the shrunken tile with its spinner and must be ignored as well:
        // three presses, one request.
        QVERIFY(userClick(screen->tile));
        QVERIFY(QTest::qWaitFor([&] { return screen->answers == 1; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return screen->tile->tileWidth() == 400; }, 2000));
        QCOMPARE(service->requestsTo(QStringLiteral("/api/v3/login")).size(), 1);

        // At rest again: Enter on the focused tile sends the next one.
        screen->tile->setFocus();
        QTest::keyClick(screen->tile, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return screen->answers == 2; }, 5000));
        QCOMPARE(service->requestsTo(QStringLiteral("/api/v3/login")).size(), 2);
    }
};

TESK_TEST(TileButtonTest)
#include "tst_tile_button.moc"
