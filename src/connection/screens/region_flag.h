#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tesk {

class NodesModel;

// The flag of a region's country (regionFlagAsset). A flag picture that does not load marks the
// country as one without a flag image and, once the brand's flag is resolved, shows that
// instead -- here and, through the nodes model, everywhere from then on.
class RegionFlag : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Contained, Circle };

    // Contained: the picture fitted into `width` by three quarters of it. Circle: a circle of
    // `width` covered by the picture.
    RegionFlag(NodesModel* nodes, const QString& regionCode, int width,
               Shape shape = Shape::Contained, QWidget* parent = nullptr);

    const QString& regionCode() const { return regionCode_; }
    // The asset shown (or being loaded).
    const QString& assetPath() const { return assetPath_; }
    bool loaded() const { return !pixmap_.isNull(); }

signals:
    // The picture changed (loaded, or replaced by the brand's flag).
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void useBrandFlag();

    QPointer<NodesModel> nodes_;
    QString regionCode_;
    Shape shape_;
    QString assetPath_;
    QPixmap pixmap_;
    bool replaced_ = false;
};

} // namespace tesk
