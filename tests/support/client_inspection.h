#pragma once

#include "core/json.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tesk::test {

// Where a client started by a test describes its windows (TESK_UI_INSPECT, ui_inspection.h): a
// socket in a folder of its own, mode 0700, inside `folder`.
QString inspectionSocketIn(const QTemporaryDir& folder);
// `environment` with TESK_UI_INSPECT set to `socket`.
QProcessEnvironment withInspection(QProcessEnvironment environment, const QString& socket);

// The description the client listening on `socket` gives ("route", "windows"); none while
// nothing answers there.
std::optional<Json> inspectClient(const QString& socket);

} // namespace tesk::test
