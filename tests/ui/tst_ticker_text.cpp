#include "ui/ticker_text.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;

// The sideways-scrolling line of the notice bars.
class TickerTextTest : public QObject {
    Q_OBJECT

private slots:
    // A text that fits stands still; a longer one runs and comes round again; a new text
    // starts at the beginning.
    void scrollsOnlyWhatDoesNotFit() {
        QWidget window;
        window.resize(200, 40);
        auto* ticker = new TickerText(QStringLiteral("Short"), &window);
        ticker->setGeometry(0, 0, 200, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!ticker->scrolls());
        // Some steps of a running ticker's timer, which would move it.
        QTest::qWait(150);
        QCOMPARE(ticker->offset(), 0.0);

        ticker->setSpeed(400);
        ticker->setText(QStringLiteral("A notice that is far too long for a line of two hundred"));
        QVERIFY(ticker->scrolls());
        QVERIFY(QTest::qWaitFor([&] { return ticker->offset() > 20; }, 1000));
        const int cycle = QFontMetrics(ticker->font()).horizontalAdvance(ticker->text()) + 48;
        // It comes round instead of running away: the offset falls back before it passes a cycle.
        qreal furthest = ticker->offset();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const qreal now = ticker->offset();
                if (now < furthest)
                    return true;
                furthest = now;
                return false;
            },
            10000));
        QVERIFY(furthest < cycle);

        ticker->setText(QStringLiteral("Short again"));
        QCOMPARE(ticker->offset(), 0.0);
        ticker->hide();
        ticker->setText(QStringLiteral("Hidden and far too long for a line of two hundred pixels"));
        // Some steps of a running ticker's timer, which would move it.
        QTest::qWait(150);
        QCOMPARE(ticker->offset(), 0.0);
    }
};

TESK_TEST(TickerTextTest)
#include "tst_ticker_text.moc"
