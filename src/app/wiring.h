#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tesk {

// The composition root's second half: once the services stand, it creates the models and
// registers, for every interface a lower layer declares, the implementation of the part that
// answers it, or a stand-in where that part is not built yet. Called once per process.
void wireParts();

// The desktop notifications shown at the tray, once the main window has its tray (the shell is
// set up after the first window); nothing before that or when they are wired already.
void wireTrayNotifications();

// One interface the root wires, whether it has an implementation now, and, for a stand-in, the
// part that will replace it.
struct WiredInterface {
    QString name;
    bool implemented = false;
    // Empty for a real implementation.
    QString standInFor;
};
std::vector<WiredInterface> wiredInterfaces();

// "interface: part" for every stand-in still registered.
QStringList standInsInUse();

} // namespace tesk
