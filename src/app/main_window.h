#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace tesk {

// The one window of the client: a fixed 420 by 720 frame whose centre is the root view.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 720;

    explicit MainWindow(QWidget* parent = nullptr);

    // Fixes the window at 420 by 720 logical pixels (Qt scales by the device pixel ratio).
    void fixBounds();
};

// The process's main window, created by the start-up sequence; null before that.
MainWindow* mainWindow();
void setMainWindow(MainWindow* window);

} // namespace tesk
