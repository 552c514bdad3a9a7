#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace tesk {

// The size a picture takes in an area by a fit: "fill", "contain", "cover", "fitWidth",
// "fitHeight", "none" or "scaleDown" (any other fit is cover).
QSize fittedPictureSize(const QSize& picture, const QSize& area, const QString& fit);

// A network picture through the image cache, fitted into the widget, centred and clipped.
// Nothing shows while it loads; `failed` runs when it cannot be had. With the fit "scaleDown"
// the widget asks for the picture's own height at its width.
class CachedPicture : public QWidget {
public:
    CachedPicture(const QString& address, QString fit, std::function<void()> failed = {},
                  QWidget* parent = nullptr);

    bool hasImage() const { return !image_.isNull(); }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fit_;
    QImage image_;
};

} // namespace tesk
