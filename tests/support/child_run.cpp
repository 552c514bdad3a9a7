/*
 * Starts the running test executable a second time, with the test class to run passed through the
 * environment.
 */
#include "support/child_run.h"

#include <QCoreApplication>

namespace tesk::test {

QProcess* startTestChild(QObject* parent, const QString& testClass,
                         const QProcessEnvironment& extra) {
    auto* child = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESK_TEST_CLASS"), testClass);
    // Inserted last, so `extra` wins over inherited values of the same name.
    environment.insert(extra);
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(), {});
    return child;
}

} // namespace tesk::test
