#pragma once

#include <QMainWindow>

#include <memory>

class QStackedWidget;

namespace tesk {

class AppContext;
class SingleInstance;
class TrayController;

// The one window of the client: a fixed 420 by 720 frame whose centre is the root view. Once
// its shell is set up it owns the tray, its close button hides it to the tray, and its title is
// the app name in the current language.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 720;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Fixes the window at 420 by 720 logical pixels (Qt scales by the device pixel ratio).
    void fixBounds();

    // The tray (following `context`), the close button to the tray and the title; a second call
    // keeps the tray there is. Quitting then always goes through the tray, which takes the
    // tunnel down first.
    TrayController& setUpShell(std::shared_ptr<AppContext> context);
    // Null before setUpShell.
    TrayController* tray() const { return tray_.get(); }

    // Restores, shows and activates the window; the tray menu follows.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<TrayController> tray_;
};

// The process's main window, created by the start-up sequence; null before that.
MainWindow* mainWindow();
void setMainWindow(MainWindow* window);

// Second starts bring the main window up (their links go through the incoming-link stream).
void followSecondStarts(SingleInstance& instance);

} // namespace tesk
