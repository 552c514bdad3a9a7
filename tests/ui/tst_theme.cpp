/*
 * These tests cover how the brand word selects colours, fonts and button styles, and how an asset
 * pattern turns into the one path that loads. The styling tests switch the brand and then read the
 * current themes, or put a real button on screen and compare what it paints. The lookup tests
 * replace the asset loader with a predicate that notes each path and says whether it loads, which
 * exposes the order of the attempts. Brand, loader, asset cache, start source and language are
 * process-wide, so cleanup puts each of them back after every test.
 */
#include "core/app_globals.h"
#include "core/asset_lookup.h"
#include "support/seams.h"
#include "ui/app_theme.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/icons.h"

#include "support/await_task.h"
#include "support/press.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

using namespace tesk;
using tesk::test::awaitTask;
using tesk::test::userClick;

namespace {

// fromRgba reads the value as alpha, red, green, blue, so the leading FF makes both accents
// opaque.
const QColor kProductAccent = QColor::fromRgba(0xFF0EBA6C);
const QColor kSecondAccent = QColor::fromRgba(0xFFF8B500);

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // The stub loaders hold references to locals of their test, so they must be gone before
        // the next test looks up an asset; theShippedAssetsResolve also needs the real loader.
        tesk::test::useAssetLoader({});
        // A path found through a stub would otherwise answer later lookups from the cache without
        // any loader being asked.
        clearAssetCache();
        appGlobals().startSource = QStringLiteral("tesk");
        appGlobals().currentLanguage = QStringLiteral("en");
        tesk::test::useBrand(QStringLiteral("tesk"));
    }

    void secondBrandOnlyForTheExactWord_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("second");
        // The match is on case and on every character: "Tesk" and "tesk " with a trailing space
        // both give the product brand, as any unknown word does.
        QTest::newRow("tesk") << "tesk" << true;
        QTest::newRow("Tesk") << "Tesk" << false;
        QTest::newRow("TESK") << "TESK" << false;
        QTest::newRow("tesk with space") << "tesk " << false;
        QTest::newRow("velmora") << "velmora" << false;
        QTest::newRow("empty") << "" << false;
    }
    void secondBrandOnlyForTheExactWord() {
        QFETCH(QString, word);
        QFETCH(bool, second);
        // The word is checked twice, first through the function that maps it to a theme and then
        // through the process-wide current brand, from which the app theme takes its primary
        // colour.
        QCOMPARE(brandThemeForWord(word)->isSecondBrand(), second);
        tesk::test::useBrand(word);
        QCOMPARE(currentBrandTheme().isSecondBrand(), second);
        QCOMPARE(currentBrandTheme().accent(), second ? kSecondAccent : kProductAccent);
        QCOMPARE(currentBrandTheme().folderWord(),
                 second ? QStringLiteral("tesk") : QStringLiteral("velmora"));
        QCOMPARE(currentAppTheme().primary, second ? kSecondAccent : kProductAccent);
        QCOMPARE(currentBrandTheme().panelColour(),
                 QColor::fromRgba(second ? 0xFFE6E5E0 : 0xFF122439));
        // The second brand has no background picture, and the product brand must have one.
        QCOMPARE(currentBrandTheme().backgroundPicture().has_value(), !second);
    }

    void brandFontFallsBackToAGothicThatHasTheGlyphs() {
        const QFont font = brandFont(16);
        const QFontMetrics metrics(font);
        QVERIFY(metrics.inFont(QLatin1Char('C')));
        QVERIFY(metrics.inFont(QLatin1Char('g')));
        // QFontInfo reports the family that was actually matched, whereas QFont would only repeat
        // the one asked for.
        const QString family = QFontInfo(font).family();
        QVERIFY2(family.contains(QLatin1String("Gothic")), qPrintable(family));
    }

    void iconFontDrawsTheNamedGlyphs() {
        QVERIFY(materialIconFontLoaded());
        const QFontMetrics metrics(materialIconFont(24));
        // Each icon is checked in two steps: the code point must map to a glyph text, and the
        // loaded font must hold the first character of that text. The order matters, since at(0)
        // needs a text that is not empty. The message gives the code point in hex.
        for (char32_t point : {icons::kCheckCircle, icons::kClose, icons::kCloseOutlined,
                               icons::kWifiNoInternet, icons::kRemoveModerator,
                               icons::kDoubleArrowUp, icons::kDoubleArrowDown, icons::kArrowBack}) {
            const MaterialGlyph glyph = materialGlyph(point);
            QVERIFY2(!glyph.text.isEmpty(), qPrintable(QString::number(point, 16)));
            QVERIFY2(metrics.inFont(glyph.text.at(0)), qPrintable(QString::number(point, 16)));
        }
        // A code point without a mapping gives an empty text instead of some substitute glyph.
        QVERIFY(materialGlyph(0x1234).text.isEmpty());
    }

    void filledButtonFocusStates_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("unfocusedBorder");
        // The product's unfocused border has the colour of its fill and so cannot be seen against
        // it; the second brand reaches the same look with a transparent border.
        QTest::newRow("product") << "velmora" << kProductAccent << kProductAccent;
        QTest::newRow("second") << "tesk" << kSecondAccent << QColor(Qt::transparent);
    }
    void filledButtonFocusStates() {
        QFETCH(QString, word);
        QFETCH(QColor, accent);
        QFETCH(QColor, unfocusedBorder);
        tesk::test::useBrand(word);
        const ButtonStyle style = currentAppTheme().filledButton;

        // The arguments of resolve are focused, then enabled. Focus swaps the accent from the fill
        // to the border: the fill turns white and the border takes the accent at a width of 1.7.
        const auto focused = style.resolve(true, true);
        QCOMPARE(focused.background, QColor(Qt::white));
        QCOMPARE(focused.foreground, QColor(Qt::black));
        QCOMPARE(focused.border, (BorderSide{accent, 1.7}));

        const auto plain = style.resolve(false, true);
        QCOMPARE(plain.background, accent);
        // Unfocused, the border keeps a width of 1.0 even where it is transparent.
        QCOMPARE(plain.border.width, 1.0);
        QCOMPARE(plain.border.colour, unfocusedBorder);

        const auto disabled = style.resolve(false, false);
        QCOMPARE(disabled.border, (BorderSide{QColor::fromRgba(0xFF9E9E9E), 1}));
        QCOMPARE(style.minimumHeight, 50);
        QVERIFY(style.fullWidth);

        // What the button shows follows the keyboard focus.
        tesk::test::UiRoot ui;
        auto* button = new StyledButton(QStringLiteral("Go"), style, ui.root.get());
        button->setGeometry(20, 20, 200, 50);
        button->show();
        QCOMPARE(button->currentLook().background, accent);
        // An activated window focuses its first control; the click itself must not.
        ui.root->activateWindow();
        // Focus is only given within an active window, so the focus checks below have to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(ui.root.get()));
        button->clearFocus();
        QVERIFY(userClick(button));
        QVERIFY(!button->hasFocus());
        // The reason given is the Tab key, so the button takes the focus as it would from keyboard
        // navigation.
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return button->hasFocus(); }, 2000));
        QCOMPARE(button->currentLook().background, QColor(Qt::white));
        const QImage image = button->grab().toImage();
        // The sample lies 6 pixels below the top edge, past the 1.7 border, and so reads the
        // painted fill rather than the style's stored value.
        QCOMPARE(image.pixelColor(image.width() / 2, 6), QColor(Qt::white));
        // Enter runs a focused button.
        int clicks = 0;
        connect(button, &StyledButton::clicked, [&clicks] { ++clicks; });
        QTest::keyClick(button, Qt::Key_Return);
        // Qt gives the keypad's Enter its own key code, apart from Return, so both are pressed and
        // each must count as a click.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(clicks, 2);
    }

    void primaryButtonHasATransparentBorderInEveryState() {
        for (const char* word : {"velmora", "tesk"}) {
            tesk::test::useBrand(QLatin1String(word));
            const ButtonStyle style = primaryButtonStyle(currentBrandTheme());
            QCOMPARE(style.background, currentBrandTheme().palette().highlightButton);
            for (bool focused : {false, true}) {
                for (bool enabled : {false, true}) {
                    const BorderSide border = style.resolve(focused, enabled).border;
                    QCOMPARE(border.width, 1.0);
                    // Only the alpha is compared, since a fully transparent colour may carry any
                    // red, green and blue.
                    QCOMPARE(border.colour.alpha(), 0);
                }
            }
        }
    }

    // -- asset lookup --------------------------------------------------------------------------

    void logoCandidatesInOrder() {
        // The source fills {{source}} and the language fills {{lang}} with a leading underscore.
        // Each alias gives four paths: the name with the language, the name without it, icon.png
        // in the same folder, and the alias itself as a file. That makes four for partner and four
        // for tesk, followed by the two names without the alias folders, ten in all.
        const QStringList candidates = aliasedAssetCandidates(
            QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"),
            QStringLiteral("png"), QStringLiteral("partner"), QStringLiteral("en"));
        const QStringList expected = {"assets/images/alias/partner/logo_en.png",
                                      "assets/images/alias/partner/logo.png",
                                      "assets/images/alias/partner/icon.png",
                                      "assets/images/alias/partner.png",
                                      "assets/images/alias/tesk/logo_en.png",
                                      "assets/images/alias/tesk/logo.png",
                                      "assets/images/alias/tesk/icon.png",
                                      "assets/images/alias/tesk.png",
                                      "assets/images/logo_en.png",
                                      "assets/images/logo.png"};
        QCOMPARE(candidates, expected);
    }

    void joinedSourceTriesEachAliasThenTesk() {
        QStringList tried;
        tesk::test::useAssetLoader([&tried](const QString& path) {
            tried << path;
            return false;
        });
        // The pattern has no {{lang}}, so each alias gives three paths. The joined source is tried
        // whole first, then as "one" and as "two", then comes tesk: four times three, plus the
        // path without an alias, makes thirteen.
        const auto found = awaitTask(
            resolveAliasedAsset(QStringLiteral("assets/images/alias/{{source}}/brand.png"),
                                AssetLookupOptions{QStringLiteral("png"), QStringLiteral("one|two"),
                                                   QStringLiteral("en")}));
        // The outer optional says that the task finished in time, the inner one that it found no
        // asset.
        QVERIFY(found && !*found);
        const QStringList expected = {"assets/images/alias/one|two/brand.png",
                                      "assets/images/alias/one|two/icon.png",
                                      "assets/images/alias/one|two.png",
                                      "assets/images/alias/one/brand.png",
                                      "assets/images/alias/one/icon.png",
                                      "assets/images/alias/one.png",
                                      "assets/images/alias/two/brand.png",
                                      "assets/images/alias/two/icon.png",
                                      "assets/images/alias/two.png",
                                      "assets/images/alias/tesk/brand.png",
                                      "assets/images/alias/tesk/icon.png",
                                      "assets/images/alias/tesk.png",
                                      "assets/images/brand.png"};
        QCOMPARE(tried, expected);
        // Nothing found, nothing cached.
        QVERIFY(!cachedAssetPath(QStringLiteral("assets/images/alias/one|two/brand.png")));
    }

    void theFirstAssetThatLoadsIsCached() {
        QStringList tried;
        tesk::test::useAssetLoader([&tried](const QString& path) {
            tried << path;
            // Just one path loads, and it belongs to the fallback alias, so the lookup has to go
            // through all of partner's candidates first.
            return path == QLatin1String("assets/images/alias/tesk/logo.png");
        });
        AssetLookupOptions options{QStringLiteral("png"), QStringLiteral("partner"),
                                   QStringLiteral("zh_hans")};
        const QString logo = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");
        auto found = awaitTask(resolveAliasedAsset(logo, options));
        QCOMPARE(found.value(),
                 std::optional<QString>(QStringLiteral("assets/images/alias/tesk/logo.png")));
        // Four paths are tried for partner, then logo_zh_hans.png and logo.png for tesk, and the
        // lookup stops at that sixth one.
        QCOMPARE(tried.size(), 6);
        // The cache key is the pattern with source and language filled in, which is the first
        // candidate, while the value is the path that loaded.
        QCOMPARE(cachedAssetPath(QStringLiteral("assets/images/alias/partner/logo_zh_hans.png")),
                 std::optional<QString>(QStringLiteral("assets/images/alias/tesk/logo.png")));
        tried.clear();
        found = awaitTask(resolveAliasedAsset(logo, options));
        QCOMPARE(found.value(),
                 std::optional<QString>(QStringLiteral("assets/images/alias/tesk/logo.png")));
        // The second lookup is answered from the cache, so the loader is not asked once.
        QVERIFY(tried.isEmpty());
    }

    void appIconFallsBackToTheGenericIcon() {
        tesk::test::useAssetLoader([](const QString&) { return false; });
        auto found = awaitTask(
            resolveAppIconAsset(QStringLiteral("assets/images/alias/{{source}}/app_icon.ico"),
                                AssetLookupOptions{QStringLiteral("ico"), {}, {}}));
        // The generic icon is returned although the loader refuses every path, so a caller gets a
        // path here even when nothing loads.
        QCOMPARE(found.value(), std::optional<QString>(QStringLiteral("assets/images/icon.ico")));
        // The fallback is not a lookup result: nothing is cached for it.
        QVERIFY(!cachedAssetPath(QStringLiteral("assets/images/alias/tesk/app_icon.ico")));
    }

    void theShippedAssetsResolve() {
        // The pictures the views name are in the resources.
        for (const char* path : {"assets/images/icon.png",
                                 "assets/images/icon.ico",
                                 "assets/images/logo.png",
                                 "assets/images/alias/tesk/icon.png",
                                 "assets/images/alias/tesk/logo.png",
                                 "assets/images/alias/tesk/app_icon.png",
                                 "assets/images/alias/tesk/app_icon.ico",
                                 "assets/images/alias/tesk/app_icon_check.ico",
                                 "assets/images/alias/tesk/flag.png",
                                 "assets/images/themes/velmora/background.jpg",
                                 "assets/images/themes/velmora/background_plain.jpg",
                                 "assets/images/themes/velmora/error.png",
                                 "assets/images/themes/velmora/loading.png",
                                 "assets/images/themes/velmora/regular_badge.png",
                                 "assets/images/themes/velmora/vip_badge.png",
                                 "assets/images/themes/tesk/error.png",
                                 "assets/images/themes/tesk/loading.png",
                                 "assets/images/themes/tesk/regular_badge.png",
                                 "assets/images/themes/tesk/vip_badge.png",
                                 "assets/images/flag/us.png",
                                 "assets/images/flag/cn.png"}) {
            // Existence alone is not enough: the second check also decodes the file, which catches
            // a damaged picture or a format without a decoder. The path serves as the failure
            // message.
            QVERIFY2(assetExists(QLatin1String(path)), path);
            QVERIFY2(!loadAssetPixmap(QLatin1String(path)).isNull(), path);
        }
        // No options are passed and no stub is installed, so this runs the lookup on its defaults
        // against the real resources.
        const auto logo = awaitTask(
            resolveAppIconAsset(QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png")));
        QCOMPARE(logo.value(),
                 std::optional<QString>(QStringLiteral("assets/images/alias/tesk/logo.png")));
    }

    void badgesFollowTheBrand() {
        tesk::test::useBrand(QStringLiteral("velmora"));
        auto vip = awaitTask(vipBadgeImage());
        QCOMPARE(vip.value(), std::optional<QString>(
                                  QStringLiteral("assets/images/themes/velmora/vip_badge.png")));
        tesk::test::useBrand(QStringLiteral("tesk"));
        auto regular = awaitTask(regularBadgeImage());
        QCOMPARE(regular.value(), std::optional<QString>(QStringLiteral(
                                      "assets/images/themes/tesk/regular_badge.png")));
        // The brand is tesk now, and this test has not yet asked for the vip badge of that brand,
        // so no earlier find can stand in for it. Unlike the app icon, a badge has no generic
        // fallback and comes back empty.
        tesk::test::useAssetLoader([](const QString&) { return false; });
        QVERIFY(!awaitTask(vipBadgeImage()).value());
    }
};

TESK_TEST(ThemeTest)

#include "tst_theme.moc"
