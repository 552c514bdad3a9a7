#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tesk {

class CircularProgressIndicator;

// The size a picture takes in an area by a fit: "fill", "contain", "cover", "fitWidth",
// "fitHeight", "none" or "scaleDown" (any other fit is cover).
QSize fittedPictureSize(const QSize& picture, const QSize& area, const QString& fit);

struct CachedPictureOptions {
    QString fit = QStringLiteral("cover");
    // A spinner while the picture loads (else nothing shows).
    bool spinner = false;
    // The picture fades in once loaded.
    bool fadeIn = false;
    // Runs when the picture cannot be had.
    std::function<void()> failed;
};

// A network picture through the image cache, fitted into the widget, centred and clipped; nothing
// when there is no address, no cache, or the load fails. With the fit "scaleDown" the widget
// asks for the picture's own height at its width.
class CachedPicture : public QWidget {
    Q_OBJECT
public:
    CachedPicture(const QString& address, CachedPictureOptions options, QWidget* parent = nullptr);
    CachedPicture(const QString& address, QString fit, std::function<void()> failed = {},
                  QWidget* parent = nullptr);

    bool hasImage() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }
    bool isLoading() const { return loading_; }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void present(QImage image);
    void placeSpinner();

    CachedPictureOptions options_;
    QImage image_;
    bool loading_ = false;
    CircularProgressIndicator* spinner_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    qreal opacity_ = 1;
};

} // namespace tesk
