#include "connection/screens/connect_button.h"
#include "connection/screens/glow_box.h"
#include "ui/icons.h"
#include "ui/painters.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace tesk;
using tesk::test::userClick;

namespace {

constexpr qreal kPi = 3.14159265358979323846;

ConnectRingLook spinningLook(bool reverse = false) {
    ConnectRingLook look;
    look.spinning = true;
    look.reverse = reverse;
    return look;
}

// Counts its paints, so a test sees what repaints while the ring turns.
class CountingPicture : public QWidget {
public:
    int paints = 0;
    CountingPicture() { setFixedSize(60, 60); }

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

QImage paintRing(const std::function<void(QPainter&)>& paint) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

// The largest difference of alpha between two pictures of the same size.
int largestAlphaDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest,
                               std::abs(a.pixelColor(x, y).alpha() - b.pixelColor(x, y).alpha()));
    return largest;
}

} // namespace

// The connect button's ring and round glow area as the home screen drives them.
class ConnectButtonTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { tesk::test::useBrand(QStringLiteral("velmora")); }

    // From "connecting" to "disconnecting": still spinning, now reversed. The ring turns the
    // other way at once, from the angle it stood at.
    void reverseTurnsBackFromWhereItStands() {
        ConnectButton ring(nullptr, spinningLook());
        QVERIFY(ring.isTurning());
        ring.rotation()->setCurrentTime(750); // a quarter turn: -pi/2
        QVERIFY(std::abs(ring.angle() + kPi / 2) < 1e-6);
        QTRY_VERIFY2(ring.angle() > -kPi / 2, qPrintable(QString::number(ring.angle())));
        const qreal forward = ring.angle();

        ring.setReverse(true);
        QVERIFY(ring.isTurning());
        QVERIFY2(std::abs(ring.angle() - forward) < 0.05,
                 qPrintable(QString::number(ring.angle())));
        QTRY_VERIFY2(ring.angle() < forward - 0.1, qPrintable(QString::number(ring.angle())));
        QVERIFY2(ring.angle() > forward - 1.5, qPrintable(QString::number(ring.angle())));
    }

    // Spinning off leaves the ring where it is; on again it goes on from there.
    void stopsWhereItIsAndGoesOn() {
        ConnectButton ring(nullptr, spinningLook());
        ring.rotation()->setCurrentTime(1500);
        ring.setSpinning(false);
        QVERIFY(!ring.isTurning());
        const qreal stood = ring.angle();
        const qreal position = ring.controllerValue();
        QVERIFY(std::abs(position - 0.5) < 0.01);
        // Some frames of a turning ring, which would move it.
        QTest::qWait(100);
        QCOMPARE(ring.angle(), stood);

        ring.setSpinning(true);
        QVERIFY(ring.isTurning());
        QVERIFY(std::abs(ring.controllerValue() - position) < 0.02);
        QTRY_VERIFY2(ring.angle() > stood + 0.05, qPrintable(QString::number(ring.angle())));

        // The same motion again changes nothing: the turn is not restarted.
        const int time = ring.rotation()->currentTime();
        ring.setLook(ring.look());
        QVERIFY(ring.rotation()->currentTime() >= time);
    }

    // 30 segments sweep backwards from their starts: the same arcs as forward sweeps of the same
    // size that end at each start.
    void negativeSweepDrawsTheForwardArcs() {
        const LoadingRingPainter painter{Qt::black, 6, 0.3, 30};
        const QRectF area(0, 0, 200, 200);
        const QList<LoadingRingPainter::Arc> arcs = painter.arcs(area);
        QCOMPARE(arcs.size(), 30);
        for (int i = 0; i < arcs.size(); ++i) {
            QVERIFY(std::abs(arcs[i].start - (2 * kPi * i / 30 + 0.3)) < 1e-9);
            QVERIFY(std::abs(arcs[i].sweep - (kPi / 30 - 0.3)) < 1e-9);
        }
        QVERIFY(arcs[0].sweep < 0);

        const QImage drawn = paintRing([&](QPainter& p) { painter.paint(p, area); });
        const QImage forward = paintRing([&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(Qt::black, 6);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            QPainterPath path;
            for (const LoadingRingPainter::Arc& arc : arcs) {
                const qreal start = arc.start + arc.sweep; // ends at arc.start
                path.arcMoveTo(arc.circle, -start * 180 / kPi);
                path.arcTo(arc.circle, -start * 180 / kPi, arc.sweep * 180 / kPi);
            }
            p.drawPath(path);
        });
        QVERIFY2(largestAlphaDifference(drawn, forward) < 40,
                 qPrintable(QString::number(largestAlphaDifference(drawn, forward))));

        // With 12 segments the dashes sweep forwards, about 0.142 of each 0.524 slot.
        const QList<LoadingRingPainter::Arc> twelve =
            LoadingRingPainter{Qt::black, 6, 0, 12}.arcs(area);
        QVERIFY(std::abs(twelve[0].sweep - (kPi / 12 - 0.12)) < 1e-9);
        QVERIFY(twelve[0].sweep > 0);
    }

    // A canvas wider than high draws the ring with half its height as the radius, centred.
    void nonSquareCanvasTakesTheSmallerHalfSide() {
        const QList<LoadingRingPainter::Arc> arcs =
            LoadingRingPainter{Qt::black, 4, 0, 12}.arcs(QRectF(0, 0, 200, 100));
        for (const LoadingRingPainter::Arc& arc : arcs)
            QCOMPARE(arc.circle, QRectF(50, 0, 100, 100));
        const QList<LoadingRingPainter::Arc> tall =
            LoadingRingPainter{Qt::black, 4, 0, 12}.arcs(QRectF(10, 0, 80, 300));
        QCOMPARE(tall[0].circle, QRectF(10, 110, 80, 80));
    }

    void keysPressTheButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("space") << int(Qt::Key_Space);
    }

    void keysPressTheButton() {
        QFETCH(int, key);
        tesk::test::UiRoot ui;
        auto* button = new RoundGlowButton(150, 110, ui.root.get());
        button->show();
        int taps = 0;
        connect(button, &RoundGlowButton::tapped, this, [&taps] { ++taps; });
        QList<bool> focus;
        connect(button, &RoundGlowButton::focusChanged, this,
                [&focus](bool focused) { focus << focused; });
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return button->hasFocus(); }, 1000));
        QCOMPARE(focus, QList<bool>{true});
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(taps, 1);
        QTest::keyClick(button, Qt::Key_A);
        QCOMPARE(taps, 1);
        button->clearFocus();
        QCOMPARE(focus, (QList<bool>{true, false}));
    }

    // Only the round area taps: its centre does, the glow margin and the box's corners do not.
    void tapsInsideTheRoundAreaOnly() {
        tesk::test::UiRoot ui;
        auto* button = new RoundGlowButton(150, 110, ui.root.get());
        button->show();
        int taps = 0;
        connect(button, &RoundGlowButton::tapped, this, [&taps] { ++taps; });
        const QPoint centre = button->boxRect().center().toPoint();
        QVERIFY(userClick(button, centre));
        QCOMPARE(taps, 1);
        const QPoint corner = button->boxRect().topLeft().toPoint() + QPoint(8, 8);
        QVERIFY(userClick(button, corner));
        QVERIFY(userClick(button, QPoint(5, 5)));
        QCOMPARE(taps, 1);
        button->setEnabled(false);
        QVERIFY(userClick(button, centre));
        QCOMPARE(taps, 1);
    }

    // A new glow fades in from what was shown over 300 ms, and out again the same way.
    void glowFades() {
        RoundGlowButton button;
        const Glow connected{QColor::fromRgba(0xFF0EBA6C), {}, 30, 70};
        button.setGlow(connected);
        QVERIFY(button.fading());
        QVERIFY(button.shownGlow().spread < 70);
        QVERIFY(QTest::qWaitFor([&] { return !button.fading(); }, 2000));
        QCOMPARE(button.shownGlow(), connected);

        button.setGlow({Qt::transparent, {}, 30, 0});
        QTRY_VERIFY(button.shownGlow().spread < 70);
        QVERIFY(button.fading());
        const Glow midway = button.shownGlow();
        QVERIFY2(midway.spread > 0 && midway.spread < 70,
                 qPrintable(QString::number(midway.spread)));
        QVERIFY(QTest::qWaitFor([&] { return !button.fading(); }, 2000));
        QCOMPARE(button.shownGlow().spread, 0.0);
    }

    // Turning repaints the ring's band only: a picture inside it is not painted again.
    void onlyTheRingRepaints() {
        tesk::test::UiRoot ui;
        auto* picture = new CountingPicture;
        auto* ring = new ConnectButton(picture, ConnectRingLook{}, ui.root.get());
        ring->move(100, 100);
        ring->show();
        QVERIFY(QTest::qWaitFor([&] { return picture->paints > 0; }, 1000));
        // The paints of the first show come in a few turns; the count starts after them.
        QTest::qWait(50);
        const int before = picture->paints;
        ring->setSpinning(true);
        QVERIFY(QTest::qWaitFor([&] { return ring->angle() > -kPi + 0.2; }, 3000));
        QCOMPARE(picture->paints, before);
    }

    void renderShots_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("status");
        for (const char* brand : {"velmora", "tesk"})
            for (const char* status : {"disconnected", "connecting", "connected"})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(brand, status)))
                    << QString::fromLatin1(brand) << QString::fromLatin1(status);
    }

    // The button as the home screen shows it in each state, on the brand's background.
    void renderShots() {
        QFETCH(QString, brand);
        QFETCH(QString, status);
        tesk::test::useBrand(brand);
        const bool second = currentBrandTheme().isSecondBrand();
        const bool connected = status == QLatin1String("connected");
        const QColor mode = currentBrandTheme().accent();
        const qreal opacity = connected ? 1 : 0.5;
        QColor ringColour = mode;
        ringColour.setAlphaF(float(opacity));

        QWidget panel;
        tesk::test::fillWithBrandBackground(panel);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new RoundGlowButton;
        button->setGlow(
            {connected ? mode : QColor(Qt::transparent), {}, 30, connected ? 70.0 : 0.0});
        button->setFillColour(second ? QColor::fromRgba(0xFFE6E5E0) : QColor::fromRgba(0xFF122439));
        ConnectRingLook look;
        look.colour = ringColour;
        look.size = second ? 144 : 140;
        look.ringWidth = second ? 6 : 10;
        look.pictureInset = QMargins(0, 0, 0, int(look.ringWidth));
        look.segmentCount = connected ? 30 : 12;
        look.spinning = status == QLatin1String("connecting");
        auto* picture = new MaterialIconView(icons::kPowerButton, 80, ringColour);
        auto* ring = new ConnectButton(picture, look);
        ring->rotation()->setCurrentTime(400);
        button->setChild(ring);
        layout->addWidget(button, 0, Qt::AlignCenter);
        panel.resize(420, 400);
        panel.show();
        QVERIFY(QTest::qWaitFor([&] { return !button->fading(); }, 2000));
        ring->setSpinning(false); // a still picture
        QVERIFY(tesk::test::renderShots(&panel,
                                        QStringLiteral("connect-button-%1-%2").arg(brand, status)));
    }
};

TESK_TEST(ConnectButtonTest)
#include "tst_connect_button.moc"
