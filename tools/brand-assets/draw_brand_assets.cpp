// Draws the brand pictures under assets/images/ (icons, logos, backgrounds, failure and loading
// pictures, badges). They are plain vector shapes, so they are kept as code and redrawn here:
//
//   g++ -std=c++20 -fPIC tools/brand-assets/draw_brand_assets.cpp -o /tmp/draw_brand_assets \
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/draw_brand_assets assets/images
//
// Country flags under assets/images/flag/ come from Debian's famfamfam-flag-png package instead.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// The palette shared by the drawings. Amber and orange make the mark's gradient, green is the
// accent of velmora and of the check badge, amber that of tesk; navy and panel shade the
// background, and red is for the tesk error picture.
const QColor kAmber(0xF8, 0xB5, 0x00);
const QColor kOrange(0xF0, 0x7C, 0x00);
const QColor kGreen(0x0E, 0xBA, 0x6C);
const QColor kNavy(0x0B, 0x1A, 0x2C);
const QColor kPanel(0x12, 0x24, 0x39);
const QColor kRed(0xF4, 0x43, 0x36);

// main() sets this before the first save(), which puts it in front of every relative name.
QString outDir;

// With a null format Qt picks the file type from the name's suffix, and a quality of -1 means the
// format's default. A failed write is reported on stderr and the run goes on with the next
// picture.
void save(const QImage& image, const QString& relative, const char* format = nullptr,
          int quality = -1) {
    const QString path = outDir + u'/' + relative;
    // QImage::save() does not create folders, so a name such as alias/tesk/icon.png needs its
    // parents made first; mkpath() also succeeds when they already exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format, quality))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

QImage canvas(int width, int height) {
    // A new QImage holds uninitialised pixels, so without the fill the parts left unpainted, such
    // as the corners around a tile, would show garbage instead of being transparent.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The box may be oblong, as for the bank card; the radius is in pixels and the same in both
// directions.
QPainterPath roundedSquare(const QRectF& box, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The payment method pictures: plain pictograms on the method's own colour, drawn at twice the
// 38 pixels the tiles show them at. No maker's logo: a tile says the name beside it.
QImage paymentTile(const QColor& colour) {
    QImage image = canvas(76, 76);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tile leaves 2 pixels free on each side (2 + 72 + 2 = 76), so its smoothed edge is not
    // cut off by the image border.
    painter.fillPath(roundedSquare(QRectF(2, 2, 72, 72), 16), colour);
    return image;
}

// A coin with the yen and yuan sign.
QImage alipayPicture() {
    QImage image = paymentTile(QColor(0x16, 0x77, 0xFF));
    QPainter painter(&image);
    // Render hints belong to the painter and not to the image, so the one set in paymentTile() is
    // gone and has to be set again.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(38, 38), 24, 24);
    QPen sign(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(sign);
    // The two arms and the stem meet at the coin's centre (38, 38), and the bars at 40 and 47
    // reach 8 pixels to either side of the stem. To move the sign, shift all five lines together.
    painter.drawLine(QPointF(28, 24), QPointF(38, 38));
    painter.drawLine(QPointF(48, 24), QPointF(38, 38));
    painter.drawLine(QPointF(38, 38), QPointF(38, 52));
    painter.drawLine(QPointF(30, 40), QPointF(46, 40));
    painter.drawLine(QPointF(30, 47), QPointF(46, 47));
    return image;
}

// Two speech bubbles.
QImage wechatPicture() {
    QImage image = paymentTile(QColor(0x07, 0xC1, 0x60));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same green as the tile, so the eyes look like holes in the bubbles. If the tile's colour
    // changes, this one must follow.
    const QColor green(0x07, 0xC1, 0x60);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(10, 16, 38, 30));
    // The path is left open, but filling closes it with a straight line from the last point to the
    // first. Both of those lie inside the bubble, so only the tip at (14, 50) sticks out.
    QPainterPath tail;
    tail.moveTo(18, 40);
    tail.lineTo(14, 50);
    tail.lineTo(26, 44);
    painter.drawPath(tail);
    painter.setBrush(green);
    painter.drawEllipse(QPointF(23, 29), 3, 3);
    painter.drawEllipse(QPointF(35, 29), 3, 3);
    // The second bubble overlaps the first, white on white; the green outline is what keeps them
    // apart. It therefore has to be drawn after the first bubble and its eyes.
    painter.setPen(QPen(green, 3));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(32, 32, 34, 26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    painter.drawEllipse(QPointF(43, 44), 2.6, 2.6);
    painter.drawEllipse(QPointF(55, 44), 2.6, 2.6);
    return image;
}

// A coin with a T: a stable coin.
QImage usdtPicture() {
    QImage image = paymentTile(QColor(0x26, 0xA1, 0x7B));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(24, 22), QPointF(52, 22));
    painter.drawLine(QPointF(38, 22), QPointF(38, 56));
    painter.setPen(QPen(Qt::white, 3.5));
    painter.setBrush(Qt::NoBrush);
    // A flat ring, 40 wide and 12 high, around the stem just below the bar of the T; the thinner
    // pen keeps the two strokes apart.
    painter.drawEllipse(QPointF(38, 34), 20, 6);
    return image;
}

// A bank card with its chip and stripe.
QImage cardPicture() {
    QImage image = paymentTile(QColor(0x3A, 0x4A, 0x5E));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedSquare(QRectF(10, 20, 56, 38), 6), Qt::white);
    // The stripe has the tile's colour and runs the full width of the card, so it reads as a cut
    // through it. It starts at y = 28, below the rounded corners, which end at 26, so its square
    // ends meet straight edges.
    painter.fillRect(QRectF(10, 28, 56, 7), QColor(0x3A, 0x4A, 0x5E));
    painter.fillPath(roundedSquare(QRectF(16, 40, 12, 9), 2), QColor(0xF8, 0xB5, 0x00));
    painter.fillRect(QRectF(34, 46, 24, 3), QColor(0x9E, 0x9E, 0x9E));
    return image;
}

// The share actions' pictures: a white pictogram on a tile of the brand's accent, drawn at twice
// the 80 pixels the share dialog shows them at.
QImage actionTile(const QColor& accent) {
    QImage image = canvas(160, 160);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // As in paymentTile(), a margin stays free on each side, here 4 + 152 + 4 = 160.
    painter.fillPath(roundedSquare(QRectF(4, 4, 152, 152), 32), accent);
    return image;
}

// A QR code with an arrow into a tray: save the picture.
QImage qrCodeSavePicture(const QColor& accent) {
    QImage image = actionTile(accent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedSquare(QRectF(34, 26, 92, 92), 10), Qt::white);
    // One corner square of the code: 24, 16 and 8 pixels wide, painted one over the other, which
    // leaves a ring 4 thick, a gap of 4 and a core of 8. The order matters, since each square
    // covers the middle of the last.
    const auto finder = [&](qreal x, qreal y) {
        painter.fillRect(QRectF(x, y, 24, 24), accent);
        painter.fillRect(QRectF(x + 4, y + 4, 16, 16), Qt::white);
        painter.fillRect(QRectF(x + 8, y + 8, 8, 8), accent);
    };
    // Each of the three squares keeps 8 pixels from the edges of the white panel, which spans 34
    // to 126 across and 26 to 118 down. The lower right corner stays without one, as in a real QR
    // code.
    finder(42, 34);
    finder(94, 34);
    finder(42, 86);
    // The dots are only decoration and encode nothing. Each is 8 pixels wide and placed clear of
    // the three corner squares.
    for (const QPointF dot :
         {QPointF(74, 38), QPointF(74, 50), QPointF(82, 62), QPointF(94, 70), QPointF(106, 82),
          QPointF(74, 94), QPointF(86, 102), QPointF(106, 102), QPointF(62, 70)})
        painter.fillRect(QRectF(dot, QSizeF(8, 8)), accent);
    QPen arrow(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(arrow);
    // The panel ends at y = 118 and the round cap of this stem begins at 120, so a thin line of
    // accent keeps white from running into white.
    painter.drawLine(QPointF(80, 124), QPointF(80, 140));
    painter.drawLine(QPointF(70, 132), QPointF(80, 142));
    painter.drawLine(QPointF(90, 132), QPointF(80, 142));
    return image;
}

// Two chain links: copy the link.
QImage linkCopyPicture(const QColor& accent) {
    QImage image = actionTile(accent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the tile's centre before turning makes the links rotate about that
    // centre, and lets them be laid out below as if they were level. In the other order the shift
    // itself would be turned and the links would land off centre.
    painter.translate(80, 80);
    painter.rotate(-45);
    painter.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The radius is half the height of 36, which makes each link a pill. The first runs from -58
    // to 4 and the second from -4 to 58, so they overlap by 8 pixels in the middle, as joined
    // links do.
    painter.drawRoundedRect(QRectF(-58, -18, 62, 36), 18, 18);
    painter.drawRoundedRect(QRectF(-4, -18, 62, 36), 18, 18);
    return image;
}

// Two sheets, one over the other: copy the code.
QImage codeCopyPicture(const QColor& accent) {
    QImage image = actionTile(accent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(36, 30, 62, 76), 10, 10);
    // The front sheet is filled and drawn second, so it hides the corner of the outlined one
    // behind it; unfilled, the lines of both would cross.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(62, 54, 62, 76), 10, 10);
    painter.setPen(QPen(accent, 6, Qt::SolidLine, Qt::RoundCap));
    for (qreal y : {76.0, 92.0, 108.0})
        painter.drawLine(QPointF(76, y), QPointF(110, y));
    return image;
}

// The mark: a shield with a keyhole, in a rounded square.
QPainterPath shieldPath(const QRectF& box) {
    // All points are fractions of the box, so the same outline serves the 10 by 16 shield of the
    // flag and the 72 by 84 one of the badge. It runs clockwise from the top middle to the right
    // shoulder, the bottom tip, the left shoulder and back. The left half mirrors the right:
    // matching fractions of the width add up to 1, such as 0.68 and 0.32, so change them in pairs.
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath path;
    path.moveTo(box.left() + w * 0.5, box.top());
    path.cubicTo(box.left() + w * 0.68, box.top() + h * 0.10, box.left() + w * 0.86,
                 box.top() + h * 0.12, box.right(), box.top() + h * 0.12);
    path.cubicTo(box.right(), box.top() + h * 0.55, box.left() + w * 0.82, box.top() + h * 0.82,
                 box.left() + w * 0.5, box.bottom());
    path.cubicTo(box.left() + w * 0.18, box.top() + h * 0.82, box.left(), box.top() + h * 0.55,
                 box.left(), box.top() + h * 0.12);
    path.cubicTo(box.left() + w * 0.14, box.top() + h * 0.12, box.left() + w * 0.32,
                 box.top() + h * 0.10, box.left() + w * 0.5, box.top());
    path.closeSubpath();
    return path;
}

// Every length is a fraction of the square's side, so the mark keeps its proportions from the 64
// pixel icon to the 512 pixel one. save() and restore() give the caller back its pen, brush and
// hints.
void drawMark(QPainter& painter, const QRectF& square, bool withCheck) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = square.width();
    QLinearGradient fill(square.topLeft(), square.bottomRight());
    fill.setColorAt(0, kAmber);
    fill.setColorAt(1, kOrange);
    QPainterPath tile;
    tile.addRoundedRect(square, side * 0.22, side * 0.22);
    painter.fillPath(tile, fill);

    // Centred both ways: 0.24 + 0.52 + 0.24 across and 0.18 + 0.64 + 0.18 down each make 1.
    const QRectF shieldBox(square.left() + side * 0.24, square.top() + side * 0.18, side * 0.52,
                           side * 0.64);
    painter.fillPath(shieldPath(shieldBox), Qt::white);

    // The keyhole: a round head and a tapering foot.
    const QPointF head(shieldBox.center().x(), shieldBox.top() + shieldBox.height() * 0.40);
    QPainterPath keyhole;
    keyhole.addEllipse(head, side * 0.075, side * 0.075);
    QPainterPath foot;
    foot.moveTo(head.x() - side * 0.035, head.y());
    foot.lineTo(head.x() + side * 0.035, head.y());
    foot.lineTo(head.x() + side * 0.055, head.y() + side * 0.20);
    foot.lineTo(head.x() - side * 0.055, head.y() + side * 0.20);
    foot.closeSubpath();
    // Head and foot overlap. Put into one path unmerged, the default odd-even rule would count the
    // shared part twice and leave it unfilled; united() makes a single outline of them.
    keyhole = keyhole.united(foot);
    painter.fillPath(keyhole, kOrange.darker(115));

    if (withCheck) {
        // The badge sits flush in the lower right corner of the mark. For a square of side 100 at
        // the origin it spans 58 to 100 both ways.
        const QRectF badge(square.right() - side * 0.42, square.bottom() - side * 0.42, side * 0.42,
                           side * 0.42);
        painter.setPen(QPen(Qt::white, side * 0.04));
        painter.setBrush(kGreen);
        // A pen paints half its width outside the outline; pulling the circle in by 0.02 of the
        // side, half of the 0.04 pen, keeps the white rim within the badge.
        painter.drawEllipse(badge.adjusted(side * 0.02, side * 0.02, -side * 0.02, -side * 0.02));
        QPen tick(Qt::white, side * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        QPainterPath check;
        // The tick's points are fractions of the badge. With the side of 100 from above it goes
        // from about (69.8, 79.8) down to (76.9, 86.6) and up to (89.1, 73.1).
        check.moveTo(badge.left() + badge.width() * 0.28, badge.top() + badge.height() * 0.52);
        check.lineTo(badge.left() + badge.width() * 0.45, badge.top() + badge.height() * 0.68);
        check.lineTo(badge.left() + badge.width() * 0.74, badge.top() + badge.height() * 0.36);
        painter.drawPath(check);
    }
    painter.restore();
}

QImage icon(int side, bool withCheck) {
    QImage image = canvas(side, side);
    QPainter painter(&image);
    // A margin of 2 percent is left all round, about 10 pixels at side 512, so that the smoothed
    // edges are not cut off.
    drawMark(painter, QRectF(side * 0.02, side * 0.02, side * 0.96, side * 0.96), withCheck);
    return image;
}

QImage logo() {
    QImage image = canvas(560, 440);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The mark is centred above the word: 160 + 240 + 160 = 560. It ends at y = 240, and the text
    // box starts at 250.
    drawMark(painter, QRectF(160, 0, 240, 240), false);
    // Qt takes another font when this family is not installed, so the lettering of the logo
    // depends on the fonts of the machine that draws it.
    QFont font(QStringLiteral("URW Gothic"));
    font.setPixelSize(150);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(kAmber);
    painter.drawText(QRectF(0, 250, 560, 190), Qt::AlignCenter, QStringLiteral("Tesk"));
    return image;
}

void drawStars(QPainter& painter, const QSize& size, int count, quint32 seed) {
    // With a fixed seed the stars come out in the same places on every run, so drawing again does
    // not change the picture. The same holds for the order of the calls below: adding or swapping
    // one moves the stars that follow.
    QRandomGenerator random(seed);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const qreal x = random.bounded(size.width());
        const qreal y = random.bounded(size.height());
        // The bound is a floating point number, so this gives a fraction: radii from 0.8 up to
        // just under 2.4. The alpha below runs from 30 to 109.
        const qreal r = 0.8 + random.bounded(1.6);
        QColor colour(255, 255, 255, 30 + random.bounded(80));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(x, y), r, r);
    }
}

QImage background(bool decorated) {
    const QSize size(840, 1440);
    // The picture is opaque and is saved as JPEG, which has no alpha. The gradient covers all of
    // it, so no clearing is needed first.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, kNavy);
    fill.setColorAt(0.6, kPanel);
    fill.setColorAt(1, QColor(0x0F, 0x2E, 0x3A));
    painter.fillRect(image.rect(), fill);
    // The plain variant is the gradient alone; all that follows belongs to the decorated one.
    if (!decorated)
        return image;
    // A soft green glow under the connect area and thin orbit lines around it.
    QRadialGradient glow(QPointF(420, 640), 520);
    glow.setColorAt(0, QColor(0x0E, 0xBA, 0x6C, 70));
    // The outer stop is the same green at alpha 0, so only the strength fades and not the hue.
    // Past the radius of 520 the last stop carries on, so filling the whole image leaves the far
    // parts as they were.
    glow.setColorAt(1, QColor(0x0E, 0xBA, 0x6C, 0));
    painter.fillRect(image.rect(), glow);
    painter.setBrush(Qt::NoBrush);
    // The rings grow wider and fainter: the first has radii 260 and 120 at alpha 22, the fourth
    // 590 and 276 at alpha 10. The outer two are wider than the half width of 420 and run off both
    // sides.
    for (int i = 0; i < 4; ++i) {
        painter.setPen(QPen(QColor(255, 255, 255, 22 - i * 4), 2));
        const qreal rx = 260 + i * 110;
        const qreal ry = 120 + i * 52;
        painter.drawEllipse(QPointF(420, 640), rx, ry);
    }
    drawStars(painter, size, 140, 7);
    return image;
}

// Drawn white: the views tint it red.
QImage productError() {
    QImage image = canvas(120, 120);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 7));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(6, 6, 108, 108));
    QPen bar(Qt::white, 10, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(bar);
    // The bar's round caps add 5 pixels at each end, so it reaches y = 75, and the dot below
    // starts at 82.5, which keeps a clear gap between them.
    painter.drawLine(QPointF(60, 30), QPointF(60, 70));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(60, 89), 6.5, 6.5);
    return image;
}

QImage secondBrandError() {
    QImage image = canvas(120, 120);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFD, 0xEC, 0xEA));
    painter.drawEllipse(QRectF(4, 4, 112, 112));
    painter.setPen(QPen(kRed, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(8, 8, 104, 104));
    QPen cross(kRed, 9, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    painter.drawLine(QPointF(42, 42), QPointF(78, 78));
    painter.drawLine(QPointF(78, 42), QPointF(42, 78));
    // A small amber spark: the brand's own touch.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAmber);
    // Its centre lies about 52 pixels from the middle of the picture, which is the ring's radius,
    // so the spark sits on the ring. It is drawn last to cover the red line there.
    painter.drawEllipse(QPointF(96, 22), 9, 9);
    return image;
}

// A globe with connected points.
QImage loading(const QColor& accent, const QColor& line) {
    QImage image = canvas(240, 240);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(120, 120);
    painter.setPen(QPen(line, 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 90, 90);
    painter.setPen(QPen(line, 2.5));
    // The inner ellipses have the circle's full height, so they meet it at the poles like
    // meridians.
    for (qreal rx : {30.0, 62.0})
        painter.drawEllipse(centre, rx, 90);
    for (qreal dy : {-50.0, 0.0, 50.0}) {
        // Half the width of the circle at this height, so that each line ends on the rim: 90 for
        // dy = 0, about 74.8 for dy = 50 or -50.
        const qreal half = std::sqrt(90.0 * 90.0 - dy * dy);
        painter.drawLine(QPointF(centre.x() - half, centre.y() + dy),
                         QPointF(centre.x() + half, centre.y() + dy));
    }
    const QPointF points[] = {{70, 80}, {160, 64}, {176, 150}, {96, 172}};
    painter.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap));
    // The remainder joins the last point to the first and closes the loop.
    for (int i = 0; i < 4; ++i)
        painter.drawLine(points[i], points[(i + 1) % 4]);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(accent);
    // The dots come after the lines, so that they cover the line ends meeting beneath them.
    for (const QPointF& point : points)
        painter.drawEllipse(point, 11, 11);
    return image;
}

QPainterPath starPath(const QPointF& centre, qreal outer, qreal inner) {
    QPainterPath path;
    // Ten corners 36 degrees apart, on the outer circle for even i and on the inner for odd. The
    // start at -90 degrees points up, since y grows downwards: around (48, 44) with radii 20 and
    // 8.5 the first corner is (48, 24), the second about (53, 37.1).
    for (int i = 0; i < 10; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal radius = i % 2 == 0 ? outer : inner;
        const QPointF point(centre.x() + radius * std::cos(angle),
                            centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

QImage regularBadge(const QColor& colour) {
    QImage image = canvas(96, 96);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shieldPath(QRectF(12, 6, 72, 84)), colour);
    // The star sits at y = 44, a little above the middle of the shield's box at 48, because the
    // shield narrows towards its tip.
    painter.fillPath(starPath(QPointF(48, 44), 20, 8.5), Qt::white);
    return image;
}

QImage vipBadge() {
    QImage image = canvas(96, 96);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient is fixed in picture coordinates and not to a shape, so the shading runs on from
    // the crown to the band below it, across the gap from y = 74 to 78.
    QLinearGradient gold(0, 14, 0, 84);
    gold.setColorAt(0, QColor(0xFF, 0xD5, 0x4F));
    gold.setColorAt(1, QColor(0xE0, 0x8E, 0x00));
    QPainterPath crown;
    crown.moveTo(10, 34);
    crown.lineTo(30, 52);
    crown.lineTo(48, 18);
    crown.lineTo(66, 52);
    crown.lineTo(86, 34);
    crown.lineTo(78, 74);
    crown.lineTo(18, 74);
    crown.closeSubpath();
    painter.fillPath(crown, gold);
    painter.fillRect(QRectF(18, 78, 60, 8), gold);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Each ball is centred 2 pixels above a point of the crown and so covers its sharp tip.
    for (const QPointF point : {QPointF(10, 32), QPointF(48, 16), QPointF(86, 32)})
        painter.drawEllipse(point, 6, 6);
    return image;
}

QImage brandFlag() {
    QImage image = canvas(32, 22);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 32, 22);
    fill.setColorAt(0, kAmber);
    fill.setColorAt(1, kOrange);
    painter.fillRect(image.rect(), fill);
    // The shield is centred on the 32 by 22 flag: 11 + 10 + 11 across and 3 + 16 + 3 down.
    painter.fillPath(shieldPath(QRectF(11, 3, 10, 16)), Qt::white);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // logo() draws text, and Qt needs a QGuiApplication for its fonts, so this has to exist before
    // any drawing starts.
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets/images");

    // Drawn once and kept, because the same picture is also saved under alias/tesk.
    const QImage appIcon = icon(512, false);
    save(appIcon, QStringLiteral("icon.png"));
    save(icon(64, false), QStringLiteral("icon.ico"), "ico");
    save(logo(), QStringLiteral("logo.png"));

    save(appIcon, QStringLiteral("alias/tesk/icon.png"));
    save(logo(), QStringLiteral("alias/tesk/logo.png"));
    save(icon(256, false), QStringLiteral("alias/tesk/app_icon.png"));
    save(icon(256, true), QStringLiteral("alias/tesk/app_icon_check.png"));
    save(icon(64, false), QStringLiteral("alias/tesk/app_icon.ico"), "ico");
    save(icon(64, true), QStringLiteral("alias/tesk/app_icon_check.ico"), "ico");
    save(brandFlag(), QStringLiteral("alias/tesk/flag.png"));

    save(background(true), QStringLiteral("themes/velmora/background.jpg"), "jpg", 88);
    save(background(false), QStringLiteral("themes/velmora/background_plain.jpg"), "jpg", 88);
    save(productError(), QStringLiteral("themes/velmora/error.png"));
    save(loading(kGreen, QColor(255, 255, 255, 150)), QStringLiteral("themes/velmora/loading.png"));
    save(regularBadge(kGreen), QStringLiteral("themes/velmora/regular_badge.png"));
    save(vipBadge(), QStringLiteral("themes/velmora/vip_badge.png"));

    // Both brands' tiles read the payment pictures from the product's folder.
    save(alipayPicture(), QStringLiteral("themes/velmora/alipay.png"));
    save(wechatPicture(), QStringLiteral("themes/velmora/wechat.png"));
    save(usdtPicture(), QStringLiteral("themes/velmora/usdt.png"));
    save(cardPicture(), QStringLiteral("themes/velmora/card.png"));
    // The share pictures have one shape and differ only in accent, so each brand's folder gets its
    // own three, green for velmora and amber for tesk.
    for (const auto& [folder, accent] : {std::pair{QStringLiteral("velmora"), kGreen},
                                         std::pair{QStringLiteral("tesk"), kAmber}}) {
        save(qrCodeSavePicture(accent), QStringLiteral("themes/%1/qr_code_save.png").arg(folder));
        save(linkCopyPicture(accent),
             QStringLiteral("themes/%1/referral_link_copy.png").arg(folder));
        save(codeCopyPicture(accent),
             QStringLiteral("themes/%1/referral_code_copy.png").arg(folder));
    }

    save(secondBrandError(), QStringLiteral("themes/tesk/error.png"));
    // Here the globe's lines are translucent black, where velmora's are translucent white; both
    // let the page show through.
    save(loading(kAmber, QColor(0, 0, 0, 110)), QStringLiteral("themes/tesk/loading.png"));
    save(regularBadge(kAmber), QStringLiteral("themes/tesk/regular_badge.png"));
    save(vipBadge(), QStringLiteral("themes/tesk/vip_badge.png"));
    return 0;
}
