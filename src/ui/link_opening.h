#pragma once

#include "core/json.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace tesk {

struct OpenLinkOptions {
    // The link's placeholders are already filled.
    bool expanded = false;
    Json eventParams = Json::object();
    // The screen to navigate from when the link is a route name; none means the navigator's.
    QPointer<QWidget> linkContext;
    // The analytics event name; none means the opener's default, "" builds no event.
    std::optional<QString> eventName;
};

// Opens a link in the external application when it is an openable address, otherwise as a route
// name (one leading "#" removed); answers true when it was opened externally. Never throws.
QCoro::Task<bool> openLinkOrRoute(QString link, OpenLinkOptions options = {});

// What opens a link outside the client; the link-opening layer implements it and the root
// registers it. Without one no link counts as openable and every text goes to the route fallback.
class LinkOpener {
public:
    virtual ~LinkOpener();
    // True only when the link went outside.
    virtual QCoro::Task<bool> openLink(QString link, OpenLinkOptions options) = 0;
    // Opens the link outside or not at all (no route fallback); true when it went outside.
    virtual QCoro::Task<bool> launchExternal(QString link) = 0;
    // Whether launchExternal would take the link outside (its placeholders filled first). An
    // opener that cannot tell takes no link.
    virtual QCoro::Task<bool> canLaunch(QString link);
    // launchExternal with its analytics event named `eventName`; an opener that builds no events
    // launches as launchExternal does.
    virtual QCoro::Task<bool> launchExternalAs(QString link, QString eventName);
};

// The registered opener's canLaunch; false without one. Never throws.
QCoro::Task<bool> canOpenOutside(QString link);
// Whether the remote configuration has a link under `key` that the opener takes: the pages show
// their button to such a link only then.
QCoro::Task<bool> canOpenConfiguredLink(const char* key);

// The route fallback on its own: a non-empty link loses one leading "#" and is navigated to with
// links off (so the chain ends there).
void openAsRouteName(const QString& link, QWidget* context);

} // namespace tesk
