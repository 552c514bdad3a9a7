#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace tesk::test {

// This test executable started again as a child that runs only `testClass`, with `extra` added
// to its environment: for what needs a process of its own (one to kill, or one under limits the
// test process must not take on). The child's class sees `extra` and does its part from
// initTestCase. Separate channels; owned by `parent`.
QProcess* startTestChild(QObject* parent, const QString& testClass,
                         const QProcessEnvironment& extra);

} // namespace tesk::test
