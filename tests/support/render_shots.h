#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace tesk::test {

// Renders a window as it is shown at device scales 1 and 2 to
// <build>/screenshots/<name>@<scale>x.png, for a reviewer to look at. Returns false when a file
// could not be written.
inline bool renderShots(QWidget* root, const QString& name) {
    const QString folder = QDir(QCoreApplication::applicationDirPath())
                               .absoluteFilePath(QStringLiteral("../screenshots"));
    if (!QDir().mkpath(folder))
        return false;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap shot(root->size() * scale);
        shot.setDevicePixelRatio(scale);
        shot.fill(Qt::black);
        root->render(&shot);
        const QString path =
            folder + u'/' + name + u'@' + QString::number(scale, 'g', 2) + QStringLiteral("x.png");
        if (!shot.save(path))
            return false;
    }
    return true;
}

} // namespace tesk::test
