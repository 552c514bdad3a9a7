#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace tesk {

class CircularProgressIndicator;

// A network picture in a box of a fixed size, through the one image cache: a spinner while it
// loads, then the picture fitted into the box and faded in; nothing when there is no address, no
// cache, or the load fails.
class NetworkImageView : public QWidget {
    Q_OBJECT
public:
    NetworkImageView(const QString& address, QSize box, QWidget* parent = nullptr);

    bool isLoading() const { return spinner_ != nullptr; }
    const QImage& image() const { return image_; }
    // A new box size; the picture is fitted into it again.
    void setBoxSize(QSize box);

    QSize sizeHint() const override { return box_; }
    QSize minimumSizeHint() const override { return box_; }

signals:
    // The load ended, with or without a picture.
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present(QImage image);
    void stopSpinner();
    void placeSpinner();

    QSize box_;
    QImage image_;
    CircularProgressIndicator* spinner_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    qreal opacity_ = 1;
};

} // namespace tesk
