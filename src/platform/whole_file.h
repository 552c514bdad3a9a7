#pragma once

#include <QByteArray>
#include <QString>

namespace tesk::platform {

// Replaces the file at `path` with `bytes`, for its owner alone (0600): written to a file beside
// it, flushed and synced, then renamed over it, so the file holds all of the old bytes or all of
// the new ones. QSaveFile::commit() alone would rename what a write that fails only as the file
// closes (a full disk) left behind, a copy cut short. Gives why nothing was replaced; "" when it
// was.
QString replaceWholeFile(const QString& path, const QByteArray& bytes);

} // namespace tesk::platform
