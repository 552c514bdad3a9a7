#pragma once

#include <QKeyEvent>
#include <QString>

namespace tesk {

// The label a remote control or keyboard key goes by ("Go Back", "Arrow Left", ...); "" for
// the keys the ads and tours do not react to.
inline QString keyLabel(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        return QStringLiteral("Go Back");
    case Qt::Key_Left:
        return QStringLiteral("Arrow Left");
    case Qt::Key_Right:
        return QStringLiteral("Arrow Right");
    case Qt::Key_Up:
        return QStringLiteral("Arrow Up");
    case Qt::Key_Down:
        return QStringLiteral("Arrow Down");
    default:
        return {};
    }
}

} // namespace tesk
