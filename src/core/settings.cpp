/*
 * Holds the process's one set of build settings: the built-in JSON with an overlay merged on top.
 * The first access loads it and takes the overlay's path from the environment. An explicit load
 * starts again from the built-in values, so earlier overlays are gone. File and direct overlays
 * both pass through the same filter, which drops the protected keys before the merge.
 */
#include "core/settings.h"

#include "core/logging.h"

#include <QFile>
#include <QtGlobal>

#include <cstdio>

namespace tesk {
namespace {

Settings& mutableInstance() {
    static Settings settings;
    static bool loaded = false;
    if (!loaded) {
        // Set before the call, because load() comes back through this function and would otherwise
        // recurse without end.
        loaded = true;
        Settings::load(qEnvironmentVariable("TESK_SETTINGS"));
    }
    return settings;
}

Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("settings: cannot read %s", qPrintable(path));
        return Json::object();
    }
    auto value = parseJson(file.readAll());
    // Valid JSON of another kind, such as an array, is turned away too, so values_ stays an object
    // that can be searched and merged into.
    if (!value || !value->is_object()) {
        qWarning("settings: %s is not a JSON object", qPrintable(path));
        return Json::object();
    }
    return *value;
}

} // namespace

const Settings& Settings::instance() {
    return mutableInstance();
}

void Settings::load(const QString& overlayFile) {
    Settings& self = mutableInstance();
    self.values_ = readJsonFile(QStringLiteral(":/config/settings.json"));
    if (!overlayFile.isEmpty())
        overlay(readJsonFile(overlayFile));
}

const QStringList& Settings::protectedKeys() {
    // The store key decides whether stored data can be read at all; the salt and the table make
    // the signature the service checks. A run never changes them, whatever file it names.
    static const QStringList keys = {QStringLiteral("appKeyText"), QStringLiteral("requestSalt"),
                                     QStringLiteral("querySignSubstitution")};
    return keys;
}

void Settings::overlay(const Json& values) {
    if (!values.is_object())
        return;
    Json allowed = values;
    for (const QString& key : protectedKeys()) {
        if (!allowed.contains(toStd(key)))
            continue;
        allowed.erase(toStd(key));
        const QString message = QStringLiteral("settings: the overlay's \"") + key +
                                QStringLiteral("\" is refused: it protects stored data or signs "
                                               "requests, so the built-in value stays");
        std::fprintf(stderr, "%s\n", qPrintable(message));
        logToFileWhenReady(message);
    }
    // A merge patch joins nested objects and deletes on null: {"a":{"x":1,"y":2}} patched with
    // {"a":{"y":null}} leaves {"a":{"x":1}}.
    mutableInstance().values_.merge_patch(allowed);
}

QString Settings::overlayFileFrom(const QStringList& arguments) {
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A --settings at the very end names no file, so the search falls through to the
        // environment variable.
        if (argument == QLatin1String("--settings") && i + 1 < arguments.size())
            return arguments[i + 1];
        if (argument.startsWith(QLatin1String("--settings=")))
            return argument.mid(int(qstrlen("--settings=")));
    }
    return qEnvironmentVariable("TESK_SETTINGS");
}

QString Settings::text(const char* key, const QString& fallback) const {
    return jsonString(values_, key, fallback);
}

const Json& Settings::value(const char* key) const {
    // Gives a missing key something to refer to after the return. A reference to a found value
    // must not be kept across a load, which replaces the whole document.
    static const Json null;
    auto it = values_.find(key);
    return it == values_.end() ? null : *it;
}

} // namespace tesk
