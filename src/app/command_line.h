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

// The exit code of a command line the client does not understand.
inline constexpr int kExitUsage = 2;
// What is wrong with the command line ("" when nothing): an option that is neither the client's
// nor one Qt takes itself, or --settings without its file.
QString commandLineError(const QStringList& arguments);
// Refuses a wrong command line before anything starts: the error and the usage on stderr, exit
// code kExitUsage. None when the command line is fine.
std::optional<int> refuseWrongCommandLine(const QStringList& arguments);

// Why the window cannot be shown here ("" when it can): on Linux a start needs a display (X11
// or Wayland) unless a Qt platform other than xcb is named, and an X display named must answer
// (checked before Qt tries it, which would end the process with an abort).
QString missingDisplayReason(const QStringList& arguments);

} // namespace tesk
