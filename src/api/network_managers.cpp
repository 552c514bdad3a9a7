#include "api/network_managers.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <vector>

namespace tesk {

struct NetworkManagerLease::Slot {
    QPointer<QNetworkAccessManager> manager;
    // Exchanges under way, by scheme, host and port.
    QHash<QString, int> inFlight;
};

namespace {

// Qt's own number of connections to one host per client (HTTP/1).
constexpr int kConnectionsPerHost = 6;

using Slot = NetworkManagerLease::Slot;

QString proxyKey(const std::optional<QNetworkProxy>& proxy) {
    if (!proxy)
        return QStringLiteral("direct");
    return QString::number(int(proxy->type())) + u'|' + proxy->hostName() + u':' +
           QString::number(proxy->port());
}

QString hostKey(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

// Per proxy, the clients in the order they were made; the first also serves downloads.
QHash<QString, std::vector<std::shared_ptr<Slot>>>& pools() {
    static QHash<QString, std::vector<std::shared_ptr<Slot>>> table;
    return table;
}

// The clients end before the application object does, so their connections close while the
// TLS backend is still there.
void deleteManagers() {
    for (const auto& pool : std::as_const(pools())) {
        for (const auto& slot : pool)
            delete slot->manager.data();
    }
    pools().clear();
}

QNetworkAccessManager* makeManager(const std::optional<QNetworkProxy>& proxy) {
    auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    manager->setProxy(proxy ? *proxy : QNetworkProxy(QNetworkProxy::NoProxy));
    manager->setAutoDeleteReplies(false);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

std::shared_ptr<Slot> newSlot(const std::optional<QNetworkProxy>& proxy) {
    auto slot = std::make_shared<Slot>();
    slot->manager = makeManager(proxy);
    return slot;
}

std::vector<std::shared_ptr<Slot>>& poolOf(const std::optional<QNetworkProxy>& proxy) {
    if (pools().isEmpty())
        qAddPostRoutine(deleteManagers);
    std::vector<std::shared_ptr<Slot>>& pool = pools()[proxyKey(proxy)];
    if (pool.empty())
        pool.push_back(newSlot(proxy));
    return pool;
}

} // namespace

QNetworkAccessManager* networkManager(const std::optional<QNetworkProxy>& proxy) {
    std::shared_ptr<Slot>& first = poolOf(proxy).front();
    if (!first->manager)
        first->manager = makeManager(proxy);
    return first->manager;
}

NetworkManagerLease::NetworkManagerLease(const std::optional<QNetworkProxy>& proxy, const QUrl& url)
    : host_(hostKey(url)) {
    std::vector<std::shared_ptr<Slot>>& pool = poolOf(proxy);
    for (const std::shared_ptr<Slot>& slot : pool) {
        if (slot->inFlight.value(host_) < kConnectionsPerHost) {
            slot_ = slot;
            break;
        }
    }
    if (!slot_) {
        slot_ = newSlot(proxy);
        pool.push_back(slot_);
    }
    if (!slot_->manager)
        slot_->manager = makeManager(proxy);
    ++slot_->inFlight[host_];
}

NetworkManagerLease::~NetworkManagerLease() {
    if (--slot_->inFlight[host_] <= 0)
        slot_->inFlight.remove(host_);
}

QNetworkAccessManager* NetworkManagerLease::manager() const {
    return slot_->manager;
}

void abortRunningReplies() {
    for (const auto& pool : std::as_const(pools())) {
        for (const auto& slot : pool) {
            if (!slot->manager)
                continue;
            // Each reply belongs to its exchange's frame, which deletes it later; abort()
            // finishes it now, and the frame goes on from there.
            const auto replies =
                slot->manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
            for (QNetworkReply* reply : replies) {
                if (reply->isRunning())
                    reply->abort();
            }
        }
    }
}

} // namespace tesk
