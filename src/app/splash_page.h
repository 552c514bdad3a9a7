#pragma once

#include "ui/splash_view.h"

namespace tesk {

// The start-up screen (route "init"): shows the launch's progress and error text, and starts
// the launch sequence once it has been drawn the first time. The launch itself belongs to the
// process (launchState), so a start-up screen built again shows the same launch.
class SplashPage : public SplashView {
    Q_OBJECT
public:
    explicit SplashPage(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    bool shown_ = false;
};

} // namespace tesk
