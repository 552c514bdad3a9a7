#include "content/web_content_filters.h"

#include "api/request_paths.h"
#include "core/app_globals.h"
#include "core/version_range.h"

#include <QStringList>

namespace tesk {

QString recordText(const Json& record, const char* key) {
    if (!record.is_object() || !record.contains(key) || record[key].is_null())
        return {};
    return plainText(record[key]);
}

bool appliesToThisApp(const Json& record) {
    const QStringList apps =
        recordText(record, "field_apps").toLower().split(u'|', Qt::SkipEmptyParts);
    return apps.isEmpty() || apps.contains(appGlobals().appWord().toLower());
}

bool excludesThisChannel(const Json& record) {
    const QStringList channels = recordText(record, "field_exclude_channels").toLower().split(u'|');
    // The list is compared in lower case, so the channel is too.
    return channels.contains(appGlobals().appChannel().toLower());
}

bool outsideRecordVersionRange(const Json& record) {
    return isVersionOutsideRange(recordText(record, "field_max_version"),
                                 recordText(record, "field_min_version"));
}

} // namespace tesk
