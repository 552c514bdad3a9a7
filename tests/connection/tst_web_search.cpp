/*
 * Checks how text typed in the home search box turns into the address that is opened. Two
 * table-driven tests call webSearchTarget directly, one with the built-in pattern and one with a
 * pattern set in the remote configuration. The third drives a real WebSearchBox with keys and
 * clicks and reads what a recording opener received. Configuration and opener are shared by the
 * process, so cleanup resets both after each data row.
 */
#include "connection/screens/web_search_box.h"
#include "connection/web_search.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/service_registry.h"

#include "support/press.h"
#include "support/recording_parts.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tesk;
using tesk::test::userClick;

namespace {

const QString kSearch = QStringLiteral("https://www.google.com/search?q=");

} // namespace

// The home search box opens what looks like an address and searches the web for anything else.
class WebSearchTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // An object without "url_regex" brings the built-in pattern back for the next row.
        appGlobals().remoteConfig = Json::object();
        registry().replaceSingleton<LinkOpener>(nullptr);
    }

    void targetOfTypedText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened");
        QTest::newRow("dotted domain") << "example.com"
                                       << "https://example.com";
        QTest::newRow("domain with a path") << "news.example.co.uk/today?x=1#top"
                                            << "https://news.example.co.uk/today?x=1#top";
        QTest::newRow("IPv4 with port and path") << "10.0.0.1:8080/admin"
                                                 << "https://10.0.0.1:8080/admin";
        // Text with a scheme comes back untouched: http stays http and the space is not encoded.
        QTest::newRow("web address as typed") << "http://example.com/a b"
                                              << "http://example.com/a b";
        QTest::newRow("mail address with scheme") << "mailto:me@example.com"
                                                  << "mailto:me@example.com";
        QTest::newRow("words") << "cheap flights" << kSearch + "cheap%20flights";
        QTest::newRow("single name") << "localhost" << kSearch + "localhost";
        // Left unencoded, "&" would start another parameter and "#" would cut the query off.
        QTest::newRow("query characters stay in the query")
            << "a&b=c #1" << kSearch + "a%26b%3Dc%20%231";
        // The text has a dot, but a single letter after it is not enough for an address.
        QTest::newRow("one-letter top label") << "example.c" << kSearch + "example.c";
        QTest::newRow("empty") << "" << kSearch;
    }
    void targetOfTypedText() {
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        QCOMPARE(webSearchTarget(typed), opened);
    }

    // The remote pattern replaces the built-in one; an empty one makes every schemeless text a
    // search, and one that does not compile matches nothing.
    void remotePattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("opened");
        QTest::newRow("empty") << "" << kSearch + "example.com";
        QTest::newRow("broken") << "([a-z" << kSearch + "example.com";
        // Matching the start of "example.com" is enough: the pattern need not cover the whole
        // text.
        QTest::newRow("own pattern") << "^example"
                                     << "https://example.com";
    }
    void remotePattern() {
        QFETCH(QString, pattern);
        QFETCH(QString, opened);
        appGlobals().remoteConfig = Json{{"url_regex", pattern.toStdString()}};
        QCOMPARE(webSearchTarget(QStringLiteral("example.com")), opened);
    }

    // Enter in the field and the search button both open through the link opener; a press
    // outside the field takes the focus away from it.
    void boxOpensThroughTheLinkOpener() {
        tesk::test::UiRoot ui;
        auto opener = tesk::test::install<tesk::test::RecordingOpener>();
        auto* box = new WebSearchBox(ui.root.get());
        auto* other = new QWidget(ui.root.get());
        // Starts at y 300, well below the box's 60 pixels, so a click on it lands outside the
        // field.
        other->setGeometry(0, 300, 200, 100);
        box->setGeometry(0, 0, 420, 60);
        box->show();
        other->show();
        ui.root->activateWindow();
        // A widget has keyboard focus only in an active window, so the focus checks depend on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(ui.root.get()));

        QLineEdit* field = box->field();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("example.org"));
        QTest::keyClick(field, Qt::Key_Return);
        // The recorder notes the address, a bar and the way of opening.
        QTRY_COMPARE(opener->opened, QStringList{QStringLiteral("https://example.org|default")});

        field->setText(QStringLiteral("two words"));
        QVERIFY(userClick(box->findChild<QWidget*>(QStringLiteral("webSearchButton"))));
        QTRY_COMPARE(opener->opened.size(), 2);
        QCOMPARE(opener->opened.last(), kSearch + QStringLiteral("two%20words|default"));

        field->setFocus();
        // Without this check the last one could pass on a field that had no focus to lose.
        QVERIFY(field->hasFocus());
        QVERIFY(userClick(other));
        QVERIFY(!field->hasFocus());
    }
};

TESK_TEST(WebSearchTest)
#include "tst_web_search.moc"
