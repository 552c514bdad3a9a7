/*
 * Checks the payment method dialog from two sides: built directly, to compare its tiles and texts
 * with the configuration, and opened through choosePaymentMethod(), to see what the caller is
 * answered. A test writes the offered methods into the remote configuration first, since the list
 * takes them from there, then opens the dialog, acts on it by mouse or keyboard and waits until
 * the shared Choice is filled. The window is built anew around each test, after process-wide state
 * has been reset. The store's button styles and the rendered dialog are checked in both brands.
 */
#include "core/app_globals.h"
#include "core/localisation.h"
#include "store/screens/payment_method_list.h"
#include "store/screens/store_button_styles.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/icon_button.h"

#include "support/press.h"
#include "support/process_state.h"
#include "support/render_shots.h"
#include "support/seams.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLabel>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

// What the dialog answered, once it did.
struct Choice {
    // Needed beside method because a dialog closed without a choice also leaves method empty; this
    // flag alone tells that answer from one still to come.
    bool done = false;
    std::optional<QString> method;
};

// The pointer is taken by value, so the suspended coroutine holds its own share of the Choice. A
// test that returns early at a failed check therefore leaves a valid object for a late resume to
// write to.
QCoro::Task<> choose(std::shared_ptr<Choice> choice) {
    choice->method = co_await choosePaymentMethod();
    // Set last, so a test that sees done can read method at once.
    choice->done = true;
}

// Both keys are erased before either is set, so nullopt means that the key is absent, not that it
// holds an empty text, and a value from an earlier call can't linger.
void offerMethods(const std::optional<QString>& methods,
                  const std::optional<QString>& recommended = std::nullopt) {
    Json& config = appGlobals().remoteConfig;
    config.erase("payment_methods");
    config.erase("rec_payment_methods");
    if (methods)
        config["payment_methods"] = toStd(*methods);
    if (recommended)
        config["rec_payment_methods"] = toStd(*recommended);
}

// The colour drawn on the tile's border, half-way down its left side.
QColor borderColour(PaymentMethodTile* tile) {
    // The grabbed image is in device pixels. The x offset is logical and has to be scaled, so 6.5
    // becomes column 6 at a ratio of 1 and column 13 at 2, while the image's height is already in
    // device pixels and is only halved.
    const QImage image = tile->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(int(6.5 * scale), int(image.height() / 2));
}

} // namespace

class PaymentMethodListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiRoot> ui;

    // Opens the dialog as the store screen does; the list once its entrance has ended.
    PaymentMethodList* open(std::shared_ptr<Choice> choice) {
        // Focus and key events need an active window, so the dialog isn't opened before the window
        // is one. A timeout here gives null, which stops the caller at its own check of the list.
        ui->root->activateWindow();
        if (!QTest::qWaitForWindowActive(ui->root.get()))
            return nullptr;
        // Runs until choosePaymentMethod() first suspends and then returns with the dialog still
        // open. The task isn't kept: the coroutine goes on by itself and fills choice when the
        // dialog is answered.
        choose(choice);
        if (!QTest::qWaitFor([] { return topDialogEntered(); }, 3000))
            return nullptr;
        // The cast gives null when another kind of dialog is on top, so the caller's one null
        // check covers that case and both timeouts.
        return qobject_cast<PaymentMethodList*>(dialogHost()->top().dialog());
    }

private slots:
    void init() {
        // The reset comes before the root is built, so the new window starts from the reset state.
        // cleanup() goes the other way round and drops the window before the brand and the state
        // change.
        resetProcessState();
        ui = std::make_unique<UiRoot>();
        fillWithBrandBackground(*ui->root);
    }
    void cleanup() {
        ui.reset();
        useBrand(QStringLiteral("tesk"));
        resetProcessState();
    }

    void methods_data() {
        QTest::addColumn<QString>("methods");
        QTest::addColumn<QString>("recommended");
        QTest::addColumn<QStringList>("ids");
        // One entry for each id, in the same order: whether that tile carries the recommended
        // label.
        QTest::addColumn<QList<bool>>("marked");
        // "<absent>": the key is not in the configuration.
        QTest::newRow("blanks trimmed")
            << "creditcard| usdt"
            << "<absent>" << QStringList{"creditcard", "usdt"} << QList<bool>{false, false};
        QTest::newRow("one recommended")
            << "creditcard| usdt"
            << "usdt" << QStringList{"creditcard", "usdt"} << QList<bool>{false, true};
        // An empty entry between two bars is kept, not skipped, so "alipay||usdt" gives three
        // tiles. The recommended ids are trimmed like the methods, so " alipay " marks alipay;
        // wechat is recommended but not offered and marks nothing.
        QTest::newRow("an empty entry") << "alipay||usdt"
                                        << " alipay |wechat" << QStringList{"alipay", "", "usdt"}
                                        << QList<bool>{true, false, false};
        // A recommendation alone offers no method.
        QTest::newRow("none") << "<absent>"
                              << "usdt" << QStringList{} << QList<bool>{};
    }
    void methods() {
        QFETCH(QString, methods);
        QFETCH(QString, recommended);
        QFETCH(QStringList, ids);
        QFETCH(QList<bool>, marked);
        const auto given = [](const QString& text) {
            return text == QLatin1String("<absent>") ? std::nullopt : std::optional(text);
        };
        offerMethods(given(methods), given(recommended));
        // Built without a host or a coroutine, as only its content is of interest here. The
        // configuration has to be in place before this line.
        PaymentMethodList list;
        QCOMPARE(list.methods(), ids);
        QCOMPARE(list.tiles().size(), ids.size());
        // value(0) is an empty string for an empty list, so this one line checks that the first
        // method is preselected and that nothing is when there are none.
        QCOMPARE(list.selectedMethod(), ids.value(0));
        for (int i = 0; i < ids.size(); ++i) {
            PaymentMethodTile* tile = list.tiles().at(i);
            QCOMPARE(tile->method(), ids.at(i));
            QCOMPARE(tile->isSelected(), i == 0);
            // For the empty id the key is just "payment_method_", so that tile has to look up its
            // name in the same way as the others.
            QCOMPARE(shownText(tile->nameLabel()),
                     translate(QStringLiteral("payment_method_") + ids.at(i)));
            QCOMPARE(tile->recommendedLabel() != nullptr, marked.at(i));
            if (marked.at(i))
                QCOMPARE(shownText(tile->recommendedLabel()),
                         translate(QStringLiteral("recommended")));
        }
        QCOMPARE(list.payButton() != nullptr, !ids.isEmpty());
        QCOMPARE(shownText(list.messageLabel()),
                 translate(ids.isEmpty() ? QStringLiteral("payment_method_empty")
                                         : QStringLiteral("payment_method_desc")));
    }

    // Each method's picture is looked up in the product theme's folder, "card" for the credit
    // card; a missing one shows the fallback icon.
    void pictures() {
        useBrand(QStringLiteral("tesk"));
        QStringList asked;
        // Notes each path in the order it is asked for and says that only card.png exists, so the
        // usdt tile has to end on its fallback.
        useAssetLoader([&](const QString& path) {
            asked << path;
            return path.endsWith(QLatin1String("/card.png"));
        });
        offerMethods(QStringLiteral("creditcard|usdt"));
        PaymentMethodList list;
        for (PaymentMethodTile* tile : list.tiles())
            QVERIFY(QTest::qWaitFor([&] { return tile->icon()->resolved(); }, 2000));
        // The whole list is compared: one lookup per tile, in tile order, and no second try for
        // the missing picture.
        QCOMPARE(asked, (QStringList{"assets/images/themes/velmora/card.png",
                                     "assets/images/themes/velmora/usdt.png"}));
        QCOMPARE(list.tiles().at(0)->icon()->assetPath(),
                 std::optional<QString>("assets/images/themes/velmora/card.png"));
        QVERIFY(list.tiles().at(1)->icon()->showsFallback());
        // The loader refers to the local list asked, so it is replaced before that list goes out
        // of scope.
        useAssetLoader({});
    }

    // Pay at once: the first method.
    void payAtOnce() {
        offerMethods(QStringLiteral("creditcard| usdt"));
        auto choice = std::make_shared<Choice>();
        PaymentMethodList* list = open(choice);
        QVERIFY(list);
        QVERIFY(userClick(list->payButton()));
        QVERIFY(QTest::qWaitFor([&] { return choice->done; }, 2000));
        QCOMPARE(choice->method, std::optional<QString>("creditcard"));
        // Paying closes the dialog as well as answering the caller.
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // A press on a tile moves the border to it; pay answers its method.
    void chooseByPress() {
        offerMethods(QStringLiteral("creditcard| usdt"));
        auto choice = std::make_shared<Choice>();
        PaymentMethodList* list = open(choice);
        QVERIFY(list);
        PaymentMethodTile* card = list->tiles().at(0);
        PaymentMethodTile* usdt = list->tiles().at(1);
        const QColor accent = currentBrandTheme().accent();
        // Both borders are also compared before the press, so the colours found afterwards prove a
        // move and not a fixed look. The tile that isn't selected has a white border.
        QCOMPARE(borderColour(card), accent);
        QCOMPARE(borderColour(usdt), QColor(Qt::white));
        QVERIFY(userClick(usdt));
        QCOMPARE(list->selectedMethod(), QStringLiteral("usdt"));
        QCOMPARE(borderColour(usdt), accent);
        QCOMPARE(borderColour(card), QColor(Qt::white));
        QVERIFY(userClick(list->payButton()));
        QVERIFY(QTest::qWaitFor([&] { return choice->done; }, 2000));
        QCOMPARE(choice->method, std::optional<QString>("usdt"));
    }

    // The keyboard reaches the tiles: a key selects, the arrows move between them and the pay
    // button, and back.
    void chooseByKeyboard() {
        offerMethods(QStringLiteral("alipay|wechat|usdt"));
        auto choice = std::make_shared<Choice>();
        PaymentMethodList* list = open(choice);
        QVERIFY(list);
        // Keys are sent to the window, not to a tile, so Qt hands them to whatever has the focus
        // and the test follows the path a user's keys take.
        QWindow* window = ui->root->windowHandle();
        list->tiles().at(0)->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return list->tiles().at(0)->hasFocus(); }, 1000));
        // The focus starts on tile 0. Right takes it to tile 1, Space selects wechat there, two
        // Downs end on the pay button and Up returns to tile 2.
        QTest::keyClick(window, Qt::Key_Right);
        QVERIFY(list->tiles().at(1)->hasFocus());
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(list->selectedMethod(), QStringLiteral("wechat"));
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(list->payButton()->hasFocus());
        QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(list->tiles().at(2)->hasFocus());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(list->payButton()->hasFocus());
        // The focus has been on the usdt tile since wechat was selected, so the answer wechat
        // shows that moving the focus alone doesn't change the selection.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return choice->done; }, 2000));
        QCOMPARE(choice->method, std::optional<QString>("wechat"));
    }

    void closeWithoutChoice_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("the close control") << false;
        QTest::newRow("Esc") << true;
    }
    void closeWithoutChoice() {
        QFETCH(bool, byKey);
        offerMethods(QStringLiteral("creditcard| usdt"));
        auto choice = std::make_shared<Choice>();
        PaymentMethodList* list = open(choice);
        QVERIFY(list);
        if (byKey)
            QTest::keyClick(ui->root->windowHandle(), Qt::Key_Escape);
        else
            QVERIFY(userClick(list->closeButton()));
        QVERIFY(QTest::qWaitFor([&] { return choice->done; }, 2000));
        // Done with an empty method is how the caller learns that the dialog was closed without a
        // choice.
        QVERIFY(!choice->method);
    }

    // Without any method: the text that says so, no pay button, only the close control.
    void noMethods() {
        offerMethods(std::nullopt);
        auto choice = std::make_shared<Choice>();
        PaymentMethodList* list = open(choice);
        QVERIFY(list);
        QVERIFY(!list->payButton());
        QVERIFY(list->tiles().isEmpty());
        QCOMPARE(shownText(list->messageLabel()),
                 translate(QStringLiteral("payment_method_empty")));
        QVERIFY(userClick(list->closeButton()));
        QVERIFY(QTest::qWaitFor([&] { return choice->done; }, 2000));
        QVERIFY(!choice->method);
    }

    void noHost() {
        ui.reset();
        auto choice = std::make_shared<Choice>();
        choose(choice);
        // Read without waiting: with no window to show a dialog in, the coroutine has to reach its
        // end within the call, or its caller would stay suspended.
        QVERIFY(choice->done);
        QVERIFY(!choice->method);
    }

    void buttonStyles_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("style");
        // The minimum size the style must state. A width of 0 in the upgrade rows sets no lower
        // limit on the width, only the height of 50.
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("squareLeft");
        for (const char* brand : {"velmora", "tesk"}) {
            const bool second = QLatin1String(brand) == QLatin1String("tesk");
            // Text on the brand fill is black for tesk and white for velmora; the coupon button
            // keeps white text in both.
            const QColor onBrand = second ? QColor(Qt::black) : QColor(Qt::white);
            QTest::addRow("%s upgrade", brand)
                << brand << "upgrade" << QSize(0, 50) << onBrand << false;
            QTest::addRow("%s pay", brand) << brand << "pay" << QSize(250, 50) << onBrand << false;
            QTest::addRow("%s coupon", brand)
                << brand << "coupon" << QSize(60, 35) << QColor(Qt::white) << true;
        }
    }
    // The store's buttons fill with the brand colour; the coupon button closes the field on its
    // left with square corners there and round ones on the right.
    void buttonStyles() {
        QFETCH(QString, brand);
        QFETCH(QString, style);
        QFETCH(QSize, least);
        QFETCH(QColor, text);
        QFETCH(bool, squareLeft);
        useBrand(brand);
        const BrandTheme& theme = currentBrandTheme();
        const ButtonStyle built = style == QLatin1String("upgrade") ? upgradeButtonStyle(theme)
                                  : style == QLatin1String("pay")   ? payButtonStyle(theme)
                                                                    : couponApplyButtonStyle(theme);
        // The expected fill is written out instead of being read from the theme, so a changed
        // theme colour fails here.
        const QColor brandColour =
            QColor::fromRgba(theme.isSecondBrand() ? 0xFFF8B500 : 0xFF0EBA6C);
        QCOMPARE(built.background, brandColour);
        QCOMPARE(built.foreground, text);
        QCOMPARE(built.focusedBorder, (BorderSide{brandColour, 1.7}));
        QCOMPARE(QSize(built.minimumWidth, built.minimumHeight), least);
        StyledButton button(QStringLiteral("Go"), built);
        button.resize(button.sizeHint());
        QVERIFY(button.width() >= least.width() && button.height() >= least.height());
        // Only what the button paints, on nothing.
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency makes alpha the sign of paint: a pixel the button leaves
        // alone stays at 0.
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const auto inked = [&](int x, int y) { return image.pixelColor(x, y).alpha() > 0; };
        // A pixel one step in from both edges lies inside a square corner but outside a round one.
        // The left corners are therefore painted for the coupon button alone and the upper right
        // one for none, while the centre proves that the button painted at all.
        QCOMPARE(inked(1, 1), squareLeft);
        QCOMPARE(inked(1, image.height() - 2), squareLeft);
        QVERIFY(!inked(image.width() - 2, 1));
        QVERIFY(inked(image.width() / 2, image.height() / 2));
    }

    void renders_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("methods");
        QTest::newRow("velmora") << "velmora"
                                 << "alipay|wechat|creditcard|usdt";
        QTest::newRow("tesk") << "tesk"
                              << "alipay|wechat|creditcard|usdt";
        QTest::newRow("tesk empty") << "tesk"
                                    << "<absent>";
    }
    // The dialog over a window, in both brands.
    void renders() {
        QFETCH(QString, brand);
        QFETCH(QString, methods);
        useBrand(brand);
        // init() built its window before this row's brand was set, so it is replaced by one built
        // under that brand. The old root is dropped first, so that two never exist together.
        ui.reset();
        ui = std::make_unique<UiRoot>();
        fillWithBrandBackground(*ui->root);
        offerMethods(methods == QLatin1String("<absent>") ? std::nullopt : std::optional(methods),
                     QStringLiteral("alipay"));
        auto choice = std::make_shared<Choice>();
        PaymentMethodList* list = open(choice);
        QVERIFY(list);
        for (PaymentMethodTile* tile : list->tiles()) {
            QVERIFY(QTest::qWaitFor([&] { return tile->icon()->resolved(); }, 2000));
            // mapTo() puts the tile's corner into the list's coordinates, so a tile that sticks
            // out of the dialog fails here.
            QVERIFY(list->rect().contains(QRect(tile->mapTo(list, QPoint(0, 0)), tile->size())));
        }
        // Moves the selection off alipay, which is both first and recommended, so the picture
        // shows the two marks on different tiles.
        if (!list->tiles().isEmpty())
            list->selectMethod(QStringLiteral("wechat"));
        QTest::qWait(20);
        QVERIFY(
            renderShots(ui->root.get(), QStringLiteral("payment_method_list_%1%2")
                                            .arg(brand, list->tiles().isEmpty() ? "_empty" : "")));
    }
};

TESK_TEST(PaymentMethodListTest)
#include "tst_payment_method_list.moc"
