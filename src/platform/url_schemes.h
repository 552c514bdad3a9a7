#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tesk::platform {

// Makes the running client the current user's handler of links of one URL scheme. On Windows
// that is the user's registry classes key; elsewhere a desktop entry in the user's
// applications folder, made the default handler with xdg-mime when that is installed.
// Throws std::runtime_error on failure.
QCoro::Task<> registerUrlScheme(QString scheme, QString executablePath);

// The desktop entry that handles `schemes` with `executablePath` (exposed for tests).
QString desktopEntryText(const QStringList& schemes, const QString& executablePath);
// Quotes one argument of a desktop entry's Exec line.
QString quoteExecArgument(const QString& argument);
// Where the desktop entry is written.
QString desktopEntryPath();
// Whether the text of a mimeapps.list names `entry` as the default handler of `scheme` (the first
// entry of its line under [Default Applications]).
bool namesDefaultHandler(const QString& mimeApps, const QString& scheme, const QString& entry);

} // namespace tesk::platform
