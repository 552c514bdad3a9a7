#include "app/app_root.h"

#include "app/app_router.h"
#include "app/router.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tesk {
namespace {

void applyCurrentTheme() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyAppTheme(*app, currentAppTheme());
}

} // namespace

AppRoot::AppRoot(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    applyCurrentTheme();
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, [] { applyCurrentTheme(); });

    dialogs_ = new DialogHost(this);
    setDialogHost(dialogs_);
    setNavigatorContext(this);
    router_ = createAppRouter(stack_, this);
    setNavigator(router_);
    // Every open screen, dialog and view re-reads its texts when the language or the texts change.
    followLanguage(localeModelOf(this));
}

AppRoot::~AppRoot() {
    // Open dialogs answer "dismissed" to whoever waits; nothing points at this root any more.
    if (dialogs_)
        dialogs_->closeAll();
    if (navigator() == router_)
        setNavigator(nullptr);
    if (dialogHost() == dialogs_)
        setDialogHost(nullptr);
    if (navigatorContext() == this)
        setNavigatorContext(nullptr);
}

} // namespace tesk
