#pragma once

#include "core/json.h"
#include "ui/link_opening.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tesk {

// --- Opening links ---------------------------------------------------------------------------

// The schemes the client hands to the desktop (the setting "externalLinkSchemes", lower case).
QStringList externalLinkSchemes();
// Whether a URL may leave the client: its scheme is one of the list, and a web address names a
// host. Local files, scripts and every other scheme stay inside.
bool isLaunchableUrl(const QUrl& url);

struct LaunchOptions {
    // The link's placeholders are already filled.
    bool expanded = false;
    Json eventParams = Json::object();
    // None means "launch_url"; "" builds no event.
    std::optional<QString> eventName;
};

// Asks the desktop to open the URI in its own application; a URL that may not leave the client
// is refused (false).
QCoro::Task<bool> launchInExternalApp(QUrl uri);
// Opens a link text outside the client and builds its analytics event; false for an empty or
// unparsable link, a refused one, or any failure. Never throws.
QCoro::Task<bool> launchExternalUrl(QString link, LaunchOptions options = {});
// Whether the text is a URI the desktop may open. Never throws.
QCoro::Task<bool> canOpenLink(QString link, bool expanded = false);
// The opener behind openLinkOrRoute: outside when the link can be opened, else the route
// fallback (one leading "#" removed, links off). True only when it went outside.
QCoro::Task<bool> openLinkOrRouteWithDesktop(QString link, OpenLinkOptions options);
// The opener above as openLinkOrRoute reaches it.
class DesktopLinkOpener : public LinkOpener {
public:
    QCoro::Task<bool> openLink(QString link, OpenLinkOptions options) override;
    QCoro::Task<bool> launchExternal(QString link) override;
    QCoro::Task<bool> canLaunch(QString link) override;
    QCoro::Task<bool> launchExternalAs(QString link, QString eventName) override;
};

// The analytics entries of a launched link: "url" is scheme, "://", host, ":" and the port
// (left out for 443, 80 and 0) and the path, without query or fragment; `extra` follows.
Json launchEventParameters(const QUrl& uri, const Json& extra);

// --- Incoming links --------------------------------------------------------------------------

// The platform's incoming links: the link that started the process and the links that arrive
// while it runs (a second start hands its link over).
class IncomingLinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString launchLink() const = 0;

signals:
    void linkArrived(const QString& text);
};

// The link a command line carries: its first argument that is no option ("" when none).
QString linkArgument(const QStringList& arguments);
// A link text as a URI; none for an empty text or one that does not parse.
std::optional<QUrl> parseLinkText(const QString& text);

// Subscribes to the source's links (each waits for the start-up to complete and is then handled
// in order of arrival), then stores the launch link, when there is one, as initialLink.
void initDeepLinks(IncomingLinkSource& source);
// Forgets the links waiting for start-up and the subscription (tests).
void resetIncomingLinks();

// How long a link to the screen already shown waits between going home and reopening it.
inline constexpr std::chrono::milliseconds kReopenDelay{50};

// Turns an incoming link into screen changes: the version window and its "fallback", the path
// without a leading "open", "launch" or "launchapp", the main navigation (home first when the
// screen is already shown), then the routes named by "push" with their "R-" parameters.
QCoro::Task<> handleIncomingLink(QUrl link, bool fromLaunch = false);

} // namespace tesk
