#include "app/main_window.h"

#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/retranslation.h"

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
    // The title is the app's display name, which follows the language.
    showTranslated(this, [this] { setWindowTitle(localeModelOf(this)->appDisplayName()); });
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
