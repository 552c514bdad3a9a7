#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace tesk {

// Build settings: the compiled-in config/settings.json, overlaid by the file a run names with
// --settings FILE or TESK_SETTINGS (the demo and the integration tests point hosts at loopback).
class Settings {
public:
    static const Settings& instance();

    // Re-reads the built-in settings and overlays `overlayFile` (none when empty). The process
    // calls it once with the command line; tests call it to point settings elsewhere.
    static void load(const QString& overlayFile = {});
    // Overlays a map directly (tests).
    static void overlay(const Json& values);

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
