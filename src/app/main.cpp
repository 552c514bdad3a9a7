#include "app/desktop_shell.h"
#include "app/links.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "core/async.h"
#include "core/settings.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tesk"));
    QApplication::setApplicationName(QStringLiteral("tesk"));

    tesk::Settings::load(tesk::Settings::overlayFileFrom(QApplication::arguments()));

    // One client per user: a second start hands its link to the running one and ends.
    auto instance = tesk::claimSingleInstance(QApplication::arguments());
    if (!instance)
        return 0;
    tesk::followSecondStarts(*instance);
    tesk::initDeepLinks(*instance);

    tesk::setUncaughtErrorHandler(&tesk::onUncaughtError);
    tesk::detach(tesk::startApp());
    return QApplication::exec();
}
