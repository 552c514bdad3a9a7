#include "app/main_window.h"

#include <QPointer>

namespace tesk {
namespace {
QPointer<MainWindow>& windowSlot() {
    static QPointer<MainWindow> window;
    return window;
}
} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    resize(kWidth, kHeight);
}

void MainWindow::fixBounds() {
    resize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(kWidth, kHeight);
}

MainWindow* mainWindow() {
    return windowSlot();
}

void setMainWindow(MainWindow* window) {
    windowSlot() = window;
}

} // namespace tesk
