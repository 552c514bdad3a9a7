#include "app/startup.h"
#include "core/async.h"
#include "core/settings.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tesk"));
    QApplication::setApplicationName(QStringLiteral("tesk"));

    tesk::Settings::load(tesk::Settings::overlayFileFrom(QApplication::arguments()));
    tesk::setUncaughtErrorHandler(&tesk::onUncaughtError);
    tesk::detach(tesk::startApp());
    return QApplication::exec();
}
