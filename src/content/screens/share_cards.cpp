/*
 * Supplies the pieces the share screens are assembled from: styled labels, outlined cards, the
 * block with the QR code and the referral code, and the rows for picking a point plan.
 * shareLabel() and buildShareCard() are the common base from which the rules card is composed. A
 * PointPlanRow paints itself and reports clicks but does not mark itself as picked: its owner
 * calls setPicked() on the rows, so keeping a single one picked is the owner's task.
 */
#include "content/screens/share_cards.h"

#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/outlined_card.h"
#include "ui/qr_image.h"
#include "ui/retranslation.h"
#include "ui/wrapping_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kQrSide = 160;
constexpr int kRowHeight = 48;
constexpr int kMarkSide = 20;

QColor cardText() {
    return currentBrandTheme().textColour();
}

QFont rowFont(const QWidget* widget, int pixelSize) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

} // namespace

QLabel* shareLabel(const QString& name, int pixelSize, bool bold, const QColor& colour,
                   QWidget* parent) {
    // Remote and translated texts: a long word breaks inside itself rather than widen the card.
    auto* label = new WrappingLabel(QString(), parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(cssColour(colour)));
    return label;
}

OutlinedCard* buildShareCard(const QString& name, QWidget* parent) {
    const BrandTheme& brand = currentBrandTheme();
    auto* card = new OutlinedCard(brand.accent(), brand.palette().card, parent);
    card->setObjectName(name);
    // Callers cast the card's layout() to QVBoxLayout without a check, so the layout set here has
    // to remain one.
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    return card;
}

ReferralCapture::ReferralCapture(const QString& link, const QString& code, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("referralCapture"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    header_ = shareLabel(QStringLiteral("referralHeader"), 22, true, cardText(), this);
    header_->setAlignment(Qt::AlignHCenter);
    showTranslated(header_, [this] {
        // A language without the header leaves the line out.
        const QString header = translate(QStringLiteral("share_qr_code_header"), QString());
        header_->setText(header);
        header_->setHidden(header.isEmpty());
    });
    layout->addWidget(header_);
    if (!link.isEmpty()) {
        // When the encoder gives no matrix, qrCode_ holds a label with the link itself, black on
        // white and at most 2 * 160 = 320 wide. With an empty link it stays null.
        if (std::optional<QrMatrix> matrix = encodeQrCode(link)) {
            qrCode_ = new QrCodeView(std::move(*matrix), kQrSide, this);
        } else {
            QLabel* text =
                shareLabel(QStringLiteral("referralLinkText"), 16, true, Qt::black, this);
            text->setText(link);
            text->setAlignment(Qt::AlignCenter);
            text->setStyleSheet(QStringLiteral("color: black; background: white; padding: 10px;"));
            text->setMaximumWidth(kQrSide * 2);
            qrCode_ = text;
        }
        layout->addWidget(qrCode_, 0, Qt::AlignHCenter);
    }
    QLabel* codeHeader =
        shareLabel(QStringLiteral("referralCodeHeader"), 22, true, cardText(), this);
    codeHeader->setAlignment(Qt::AlignHCenter);
    showTranslation(codeHeader, QStringLiteral("share_code"));
    layout->addWidget(codeHeader);
    code_ = shareLabel(QStringLiteral("referralCode"), 40, true, cardText(), this);
    code_->setText(code);
    code_->setAlignment(Qt::AlignHCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(code_);
}

void ReferralCapture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), currentBrandTheme().palette().card);
}

PointPlanRow::PointPlanRow(QString planId, QString name, std::optional<qint64> points,
                           QWidget* parent)
    : QAbstractButton(parent), planId_(std::move(planId)), name_(std::move(name)), points_(points) {
    setObjectName(QStringLiteral("pointPlanRow"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(name_);
}

// A plan without a price gives an empty text, while a price of 0 still reads as "0" and the unit.
// The unit is translated on each call, so it needs no refresh of its own.
QString PointPlanRow::pointsText() const {
    if (!points_)
        return {};
    return QString::number(*points_) + u' ' + translate(QStringLiteral("history_balance"));
}

void PointPlanRow::setPicked(bool picked) {
    // The owner sets every row after each pick; rows that keep their state skip the repaint.
    if (picked_ == picked)
        return;
    picked_ = picked;
    update();
}

// Adds up the parts as paintEvent() lays them out, with the same fonts, so the two have to change
// together. A name 100 wide and points 50 wide give 12 + 20 + 12 + 100 + 16 + 50 + 12 = 222.
QSize PointPlanRow::sizeHint() const {
    const QFontMetrics name(rowFont(this, 13));
    const QFontMetrics points(rowFont(this, 12));
    const int width = 12 + kMarkSide + 12 + name.horizontalAdvance(name_) + 16 +
                      points.horizontalAdvance(pointsText()) + 12;
    return {width, kRowHeight};
}

void PointPlanRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = currentBrandTheme().accent();
    const QColor colour = picked_ ? accent : cardText();
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The picked row has the stronger tint, 0x26 of 255 or about 15 percent; focus or a press
    // alone gives about 8 percent. The outline belongs to focus, picked or not.
    if (picked_ || hasFocus() || isDown()) {
        QColor fill = accent;
        fill.setAlpha(picked_ ? 0x26 : 0x14);
        painter.setPen(hasFocus() ? QPen(accent, 2) : QPen(Qt::NoPen));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);
    }
    const QRectF ring(12, (height() - kMarkSide) / 2.0, kMarkSide, kMarkSide);
    // The 2-pixel pen is centred on its path, hence the inset of 1. The dot of a picked row is
    // inset by 5, which makes it 10 across inside the 20-pixel mark.
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    if (picked_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(ring.adjusted(5, 5, -5, -5));
    }
    const QString points = pointsText();
    painter.setFont(rowFont(this, 12));
    // The points are measured first because the name gets what is left. In a row 222 wide with
    // points 50 wide, the points start at 160 and the name at 44, which leaves it 160 - 12 - 44 =
    // 104. On a very narrow row the name's width stops at 0.
    const int pointsWidth = points.isEmpty() ? 0 : painter.fontMetrics().horizontalAdvance(points);
    const QRect pointsArea(width() - 12 - pointsWidth, 0, pointsWidth, height());
    painter.setPen(colour);
    if (!points.isEmpty())
        painter.drawText(pointsArea, Qt::AlignVCenter | Qt::AlignRight, points);
    painter.setFont(rowFont(this, 13));
    const int nameStart = int(ring.right()) + 12;
    const QRect nameArea(nameStart, 0, qMax(0, pointsArea.left() - 12 - nameStart), height());
    painter.drawText(nameArea, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(name_, Qt::ElideRight, nameArea.width()));
}

void PointPlanRow::keyPressEvent(QKeyEvent* event) {
    // QAbstractButton answers Space by itself; Enter is added here. click() emits the same signal
    // as the mouse does, so the owner needs one connection.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PointPlanRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // The points' unit follows the language.
    if (event->type() == QEvent::LanguageChange) {
        // A unit of another length changes sizeHint(), so the layout has to ask for it again. The
        // name is fixed at construction: a renamed plan needs a new row.
        updateGeometry();
        update();
    }
}

OutlinedCard* buildReferralRulesCard(QWidget* parent) {
    OutlinedCard* card = buildShareCard(QStringLiteral("referralRulesCard"), parent);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    const struct {
        const char* key;
        int size;
        bool bold;
    } lines[] = {
        {"referral_header", 22, true},    {"share_method_header", 18, true},
        {"share_method_body", 16, false}, {"point_reward_header", 18, true},
        {"point_reward_body", 16, false}, {"point_reward_footnote", 16, false},
    };
    // Each key serves twice, as the label's object name and as its translation key.
    for (const auto& line : lines) {
        QLabel* label = shareLabel(QLatin1String(line.key), line.size, line.bold, cardText(), card);
        showTranslation(label, QLatin1String(line.key));
        layout->addWidget(label);
    }
    return card;
}

} // namespace tesk
