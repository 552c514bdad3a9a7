#pragma once

#include <QString>

namespace tesk {

// The update information of the remote configuration ("const"."update", kept in
// appGlobals().updateInfo) and the local flag "isUpdating", which keeps update checks from
// overlapping within one run.

bool isUpdating();
void setUpdating(bool updating);

// An entry of the update information as text; `fallback` when absent or null.
QString updateInfoText(const char* key, const QString& fallback);

// The link of an update: the configured link, "manifest" renamed "manifest_<language>" outside
// English, with "v=<version>" added to its query.
QString updateLinkFor(const QString& url, const QString& language, const QString& version);

// The name the downloaded installer gets.
inline constexpr const char* kInstallerFileName = "tesk_windows.exe";

} // namespace tesk
