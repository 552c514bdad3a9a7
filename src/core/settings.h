#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace tesk {

// Build settings: the compiled-in config/settings.json, overlaid by the file a run names with
// --settings FILE or TESK_SETTINGS (the demo and the integration tests point hosts at loopback).
// The keys that protect stored data or sign requests cannot be overlaid.
class Settings {
public:
    static const Settings& instance();

    // Re-reads the built-in settings and overlays `overlayFile` (none when empty). The process
    // calls it once with the command line; tests call it to point settings elsewhere.
    static void load(const QString& overlayFile = {});
    // Overlays a map directly (tests). An entry for one of the protected keys is refused with a
    // message on stderr and in the log, and the built-in value stays.
    static void overlay(const Json& values);
    // The settings that protect stored data or sign requests: built in, never overlaid.
    static const QStringList& protectedKeys();

    // The settings file named on a command line (--settings FILE or --settings=FILE), else
    // the TESK_SETTINGS environment variable, else "".
    static QString overlayFileFrom(const QStringList& arguments);

    const Json& values() const { return values_; }
    QString text(const char* key, const QString& fallback = {}) const;
    const Json& value(const char* key) const;

private:
    Json values_ = Json::object();
};

inline const Settings& settings() {
    return Settings::instance();
}

} // namespace tesk
