#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace tesk {

enum class ButtonShapeKind { Stadium, RoundedRectangle };

struct ButtonShape {
    ButtonShapeKind kind = ButtonShapeKind::Stadium;
    qreal radius = 0; // for rounded rectangles
    // Only the right-hand corners are rounded (a button closing a field on its left).
    bool squareLeft = false;
    // The corner radius of a button of `height`.
    qreal radiusFor(qreal height) const {
        return kind == ButtonShapeKind::Stadium ? height / 2 : radius;
    }
    static ButtonShape stadium() { return {ButtonShapeKind::Stadium, 0}; }
    static ButtonShape rounded(qreal radius) { return {ButtonShapeKind::RoundedRectangle, radius}; }
    static ButtonShape roundedRight(qreal radius) {
        return {ButtonShapeKind::RoundedRectangle, radius, true};
    }
};

// The colours one brand paints with.
struct BrandPalette {
    QColor accent;
    QColor textOnBackground;
    QColor textOnAccent;
    QColor highlightButton; // primaryButtonStyle
    QColor card;
    QColor panel;
    QColor pressedInk; // ink on pressed text buttons, and the theme's general ink
    ButtonShape buttonShape;
};

// The product brand's theme or the second brand's, chosen from the app identity word.
class BrandTheme {
public:
    virtual ~BrandTheme() = default;

    virtual bool isSecondBrand() const = 0;
    // The word of the brand's asset folder under assets/images/themes/.
    virtual QString folderWord() const = 0;
    // The page background picture (an asset path drawn to cover the page), none for a colour.
    virtual std::optional<QString> backgroundPicture() const = 0;
    virtual QColor backgroundColour() const = 0;
    virtual QColor panelColour() const { return palette().panel; }
    // The picture of every failure dialog.
    virtual QWidget* buildFailurePicture(QWidget* parent = nullptr) const = 0;

    virtual const BrandPalette& palette() const = 0;
    QColor accent() const { return palette().accent; }
    QColor textColour() const { return palette().textOnBackground; }
};

class VelBrandTheme : public BrandTheme {
public:
    bool isSecondBrand() const override { return false; }
    QString folderWord() const override { return QStringLiteral("velmora"); }
    std::optional<QString> backgroundPicture() const override;
    QColor backgroundColour() const override;
    QWidget* buildFailurePicture(QWidget* parent = nullptr) const override;
    const BrandPalette& palette() const override;
};

class TeskBrandTheme : public BrandTheme {
public:
    bool isSecondBrand() const override { return true; }
    QString folderWord() const override { return QStringLiteral("tesk"); }
    std::optional<QString> backgroundPicture() const override { return std::nullopt; }
    QColor backgroundColour() const override;
    QWidget* buildFailurePicture(QWidget* parent = nullptr) const override;
    const BrandPalette& palette() const override;
};

// TeskBrandTheme exactly when the word is "tesk" (case matters), else VelBrandTheme.
std::shared_ptr<const BrandTheme> brandThemeForWord(const QString& appWord);
// The theme for the current app identity word.
std::shared_ptr<const BrandTheme> selectBrandTheme();

// The process-wide current theme: selected on first use, replaced by refreshBrandTheme.
const BrandTheme& currentBrandTheme();
std::shared_ptr<const BrandTheme> currentBrandThemePtr();
// Selects again; called whenever the app identity word changes.
void refreshBrandTheme();

// Announces theme changes, so the app theme and open screens follow.
class BrandThemeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
BrandThemeNotifier& brandThemeNotifier();

// The red of failures.
inline QColor failureRed() {
    return QColor::fromRgba(0xFFF44336);
}

// The amber of warnings.
inline QColor warningAmber() {
    return QColor::fromRgba(0xFFFBC02D);
}

} // namespace tesk
