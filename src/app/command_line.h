#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesk {

// The command line as the process got it, before any Qt object exists.
QStringList commandLineArguments(int argc, char** argv);

// The text of --help: the options and the link argument.
QString commandLineHelp();
// The text of --version: the name, version and build of this client.
QString versionText();

// Handles the options that only print: --help (or -h) and --version print to stdout and give the
// exit code 0. None when the start goes on to the window.
std::optional<int> handleInformationOptions(const QStringList& arguments);

// Why the window cannot be shown here ("" when it can): on Linux a start needs a display (X11
// or Wayland) unless a Qt platform is named.
QString missingDisplayReason(const QStringList& arguments);

} // namespace tesk
