#pragma once

#include <QString>

namespace tesk {

// The two loggers of the process. Both write, through one shared sink, to "logs.txt"; the file
// logger lets everything through, the debug logger only in debug builds.
//
// Every line is redacted on its way to the file (redactForLog): query strings, tokens and
// passwords never reach it, whatever a caller passes. Still, never pass a key or a secret.
// The file is the owner's alone (0600) in a folder that is the owner's alone (0700).

// Creates the loggers writing to `folder`/`fileName` (the temporary folder when `folder` is
// empty), emptying the file. Does nothing when they exist already, so a second set-up keeps them.
void createLoggers(const QString& folder, const QString& fileName = QStringLiteral("logs.txt"));
// The log of a background run, beside the main one, which a background run never touches.
inline constexpr const char* kBackgroundLogFileName = "background-logs.txt";
bool loggersCreated();
// The path of the log file, "" before the loggers exist.
QString logFilePath();
// Drops the loggers (tests).
void resetLoggers();

// Always-on log to the file; nothing when the loggers do not exist yet.
void logToFile(const QString& message);
// The file logger's message for something that happens before the loggers exist (the settings
// are read first): written at once when they exist, else first thing when they are created.
void logToFileWhenReady(const QString& message);
// Debug log; silent in release builds.
void logDebug(const QString& message);

// Whether the debug logger lets events through (debug builds only).
constexpr bool debugLogEnabled() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

} // namespace tesk
