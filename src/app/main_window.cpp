/*
 * Keeps the process's one main window within reach of the app and ties its closing to the tray.
 * Until setUpShell creates the tray, the window closes like a plain one; afterwards a close
 * request hides it, and the tray decides when the process really quits. A second start's signal
 * brings it back through bringToFront.
 */
#include "app/main_window.h"

#include "app/single_instance.h"
#include "app/tray_controller.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "ui/retranslation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>

namespace tesk {
namespace {
struct MainWindowSlot {
    // A QPointer turns null when the window is destroyed, so mainWindow() can't return a dangling
    // pointer.
    QPointer<MainWindow> window;
};

QPointer<MainWindow>& windowSlot() {
    return registry().instance<MainWindowSlot>().window;
}
} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    resize(kWidth, kHeight);
    // The title is the app's display name, which follows the language.
    showTranslated(this, [this] { setWindowTitle(localeModelOf(this)->appDisplayName()); });
}

MainWindow::~MainWindow() = default;

void MainWindow::fixBounds() {
    resize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(kWidth, kHeight);
}

TrayController& MainWindow::setUpShell(std::shared_ptr<AppContext> context) {
    // Without this, Qt could end the event loop once the only window is hidden in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!tray_)
        tray_ = std::make_unique<TrayController>(*this, std::move(context));
    return *tray_;
}

void MainWindow::bringToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (tray_)
        tray_->updateMenu();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no tray nothing could bring a hidden window back, and during a quit the close must go
    // through.
    if (!tray_ || tray_->isQuitting()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    tray_->closeToTray();
}

MainWindow* mainWindow() {
    return windowSlot();
}

void setMainWindow(MainWindow* window) {
    windowSlot() = window;
}

void followSecondStarts(SingleInstance& instance) {
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance, [] {
        // Looked up on each signal, so a window created after this connection is found too.
        if (MainWindow* window = mainWindow())
            window->bringToFront();
        else
            logDebug(QStringLiteral("Tray error: no window"));
    });
}

} // namespace tesk
