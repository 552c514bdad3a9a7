#pragma once

#include "core/json.h"

namespace tesk {

// The rules that keep a web contents record for this client. A field is read as its text; a
// missing one is the empty text.

// "field_apps" lists app identifiers separated by "|" (any letter case); none listed is every
// app, else the app's own identifier must be among them.
bool appliesToThisApp(const Json& record);
// "field_exclude_channels" lists channels separated by "|" that must not see the record.
bool excludesThisChannel(const Json& record);
// The record's "field_min_version" and "field_max_version" leave the client's version out.
bool outsideRecordVersionRange(const Json& record);

} // namespace tesk
