/*
 * Tests a record's app list, channel list and version bounds against this client's own values,
 * each as a separate yes or no.
 */
#include "content/web_content_filters.h"

#include "core/app_globals.h"
#include "core/version_range.h"

#include <QStringList>

namespace tesk {

bool appliesToThisApp(const Json& record) {
    // Empty parts are dropped, so a text of nothing but separators counts as no app listed and the
    // record applies to every app.
    const QStringList apps =
        jsonTextOrEmpty(record, "field_apps").toLower().split(u'|', Qt::SkipEmptyParts);
    return apps.isEmpty() || apps.contains(appGlobals().appWord().toLower());
}

bool excludesThisChannel(const Json& record) {
    const QStringList channels =
        jsonTextOrEmpty(record, "field_exclude_channels").toLower().split(u'|');
    // The list is compared in lower case, so the channel is too.
    return channels.contains(appGlobals().appChannel().toLower());
}

bool outsideRecordVersionRange(const Json& record) {
    return isVersionOutsideRange(jsonTextOrEmpty(record, "field_max_version"),
                                 jsonTextOrEmpty(record, "field_min_version"));
}

} // namespace tesk
