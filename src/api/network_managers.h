#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tesk {

// The long-lived HTTP client of the process for downloads, one per proxy (none: direct
// connections).
QNetworkAccessManager* networkManager(const std::optional<QNetworkProxy>& proxy = std::nullopt);

// A long-lived HTTP client for one exchange with the host of `url`. Qt opens at most six
// connections to a host per client and queues every further request behind them, so six
// requests a host holds unanswered would make a seventh wait for them: each client takes at
// most six exchanges per host at a time, and the next goes to another. The lease counts its
// exchange until it ends.
class NetworkManagerLease {
public:
    NetworkManagerLease(const std::optional<QNetworkProxy>& proxy, const QUrl& url);
    ~NetworkManagerLease();
    NetworkManagerLease(const NetworkManagerLease&) = delete;
    NetworkManagerLease& operator=(const NetworkManagerLease&) = delete;

    QNetworkAccessManager* manager() const;

    struct Slot;

private:
    std::shared_ptr<Slot> slot_;
    QString host_;
};

// Aborts every reply still running on any of the clients.
void abortRunningReplies();

} // namespace tesk
