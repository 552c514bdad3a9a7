#pragma once

#include <QByteArray>

class QObject;

namespace tesk {

// The end-to-end tests press at screen points as a person does, so they must learn where the
// widgets stand and what they say without calling into them. When TESK_UI_INSPECT names a
// socket path in a folder only this user may enter (mode 0700), the client listens there and
// answers every connection with one JSON description of its visible windows, then closes it.
// Without the variable nothing listens and nothing changes.
inline constexpr const char* kUiInspectVariable = "TESK_UI_INSPECT";

// Starts listening when the variable is set (the server is a child of `parent`); a path in a
// folder others may enter is refused with a message on stderr.
void startUiInspection(QObject* parent);

// The description: the current route (path, location, the route names of the stack) and each
// visible top-level window with its title as a tree of its visible widgets (class, objectName,
// text with password fields masked, tool tip, global geometry, the part its ancestors leave on
// screen, enabled, checked, whether a press at that part's centre reaches it).
QByteArray describeVisibleWindows();

} // namespace tesk
