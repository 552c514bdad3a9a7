#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tesk {

class OutlinedCard;

// A bold label of the share screens at a pixel size, in `colour`, wrapping.
QLabel* shareLabel(const QString& name, int pixelSize, bool bold, const QColor& colour,
                   QWidget* parent = nullptr);

// A card of the share screens: outlined in the accent on the brand's card colour, its children
// stacked in a column with room around them.
OutlinedCard* buildShareCard(const QString& name, QWidget* parent = nullptr);

// The part of the referral card that "save QR code" captures: it paints its own background so
// that the saved picture looks as the card does.
class ReferralCapture : public QWidget {
    Q_OBJECT
public:
    // The QR code of `link` (or the link as text when it cannot be drawn), under the header and
    // over the code. No QR code or text at all for an empty link; no header in a language
    // without one.
    ReferralCapture(const QString& link, const QString& code, QWidget* parent = nullptr);

    QWidget* qrCode() const { return qrCode_; }
    QLabel* codeLabel() const { return code_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* header_ = nullptr;
    QWidget* qrCode_ = nullptr;
    QLabel* code_ = nullptr;
};

// One point plan to pick: a radio mark, the plan's name and, when its price reads as whole
// points, what it costs. The picked row is drawn in the accent. Space, Enter and a click pick it.
class PointPlanRow : public QAbstractButton {
    Q_OBJECT
public:
    PointPlanRow(QString planId, QString name, std::optional<qint64> points,
                 QWidget* parent = nullptr);

    const QString& planId() const { return planId_; }
    QString name() const { return name_; }
    // "<points> <history_balance>", or "" when the row shows no price.
    QString pointsText() const;
    bool picked() const { return picked_; }
    void setPicked(bool picked);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString planId_;
    QString name_;
    std::optional<qint64> points_;
    bool picked_ = false;
};

// The rules of the referral programme, each text in its size.
OutlinedCard* buildReferralRulesCard(QWidget* parent = nullptr);

} // namespace tesk
