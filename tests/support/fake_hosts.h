#pragma once

// Hosts for the host-layer tests and benchmarks, on loopback: service hosts that answer the
// ping, the hub report, the configuration and backup pages (as FakeService handlers), hosts
// that accept connections and never answer, and addresses where nothing listens.

#include "support/fake_service.h"

#include "core/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tesk::test {

// Accepts every connection on 127.0.0.1 and stays silent: a request to it only ends by the
// caller's time-out.
class SilentHost : public QObject {
public:
    SilentHost();
    ~SilentHost() override;
    bool start();
    quint16 port() const;
    // "http://127.0.0.1:PORT".
    QString baseUrl() const;
    int connectionCount() const { return accepted_; }

private:
    QTcpServer* server_ = nullptr;
    QList<QPointer<QTcpSocket>> sockets_;
    int accepted_ = 0;
};

// "http://127.0.0.1:PORT" of a port that was just free: connections to it are refused.
QString refusedHostAddress();

// The ping of both path families, answered with "mark" and the extra fields.
void answerPing(FakeService& service, Json extra = Json::object());
// The ping answered without "mark".
void answerPingWithout(FakeService& service, Json answer);
// The hub report of both path families.
void answerHubReport(FakeService& service, Json answer);
// The configuration of both path families: {"status": "ok", "config": config} plus `extra`.
void answerConfig(FakeService& service, Json config, Json extra = Json::object());

// Configuration entries holding menus that reach every screen that stands: the side menu's
// regions, the home bar's actions and the contact menu (JSON texts, as the service sends them),
// with the links the contact menu names. Merge them into a configuration.
Json standingMenus();

// A page of HTML text with one marked block per entry of `blocks`, each the encrypted form of
// that entry's hosts joined with "|".
QByteArray backupPageHtml(const QList<QStringList>& blocks);
// Serves backupPageHtml at `path`.
void answerBackupPage(FakeService& service, const QString& path, const QList<QStringList>& blocks);

// A started FakeService that answers the ping; none when it could not start.
std::unique_ptr<FakeService> startPingHost(Json extra = Json::object());

} // namespace tesk::test
