#include "app/app_root.h"

#include "core/app_globals.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tesk {

AppRoot::AppRoot(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    // Every location shows the start-up screen until the launch sequence has finished.
    auto* startup = new QLabel(appGlobals().appName(), stack_);
    startup->setObjectName(QStringLiteral("startupScreen"));
    startup->setAlignment(Qt::AlignCenter);
    stack_->addWidget(startup);
}

} // namespace tesk
