/*
 * Reads and changes the update information shared through appGlobals(), and builds update links.
 * The flag lives in the same JSON object as the texts, so replacing that object drops it too.
 */
#include "core/update_info.h"

#include "core/app_globals.h"
#include "core/flags.h"
#include "core/json.h"

namespace tesk {

bool isUpdating() {
    const Json& info = appGlobals().updateInfo;
    return info.is_object() && info.contains("isUpdating") && parseFlag(info["isUpdating"]);
}

void setUpdating(bool updating) {
    Json& info = appGlobals().updateInfo;
    // Anything but an object is discarded here.
    if (!info.is_object())
        info = Json::object();
    info["isUpdating"] = updating;
}

QString updateInfoText(const char* key, const QString& fallback) {
    return jsonText(appGlobals().updateInfo, key).value_or(fallback);
}

QString updateLinkFor(const QString& url, const QString& language, const QString& version) {
    QString link = url;
    if (language != QLatin1String("en") && link.contains(QLatin1String("manifest")))
        link.replace(QLatin1String("manifest"), QStringLiteral("manifest_") + language);
    // For "de" and "1.2", "a/manifest.json?x=1" becomes "a/manifest_de.json?x=1&v=1.2".
    link += link.contains(u'?') ? u'&' : u'?';
    return link + QStringLiteral("v=") + version;
}

} // namespace tesk
