/*
 * Provides loopback hosts that behave well, badly or not at all, and canned answers for a
 * FakeService. The answer helpers build one JSON value and register it under the current and the
 * legacy path, so a client sees the same reply whichever family it tries. The silent host takes
 * connections and keeps them open without a byte in return, while the refused address points at a
 * port with no listener. Backup pages hide encrypted host lists between text markers inside
 * ordinary HTML.
 */
#include "support/fake_hosts.h"

#include "core/crypto.h"
#include "core/secure_store.h"
#include "support/reserved_port.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tesk::test {
namespace {

// The result is the base64 of the IV followed directly by the base64 of the cipher text. A 16-byte
// IV takes 24 base64 characters, so a reader can split there without a separator. The IV is
// random, so equal input gives different text on each call.
QString encryptedBlock(const QString& plain) {
    const QByteArray iv = crypto::secureRandomBytes(16);
    const QByteArray cipher = crypto::aes256Ctr(appKey(), iv, plain.toUtf8()).value();
    return QString::fromLatin1(iv.toBase64() + cipher.toBase64());
}

} // namespace

SilentHost::SilentHost() : server_(new QTcpServer(this)) {
    QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++accepted_;
            // Pending sockets start as children of the server; from here on this object owns them.
            socket->setParent(this);
            // Read and drop whatever comes; never write.
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket] { socket->readAll(); });
            sockets_.push_back(socket);
        }
    });
}

// Aborts the sockets while the members still exist; QObject's own destructor deletes the children
// only afterwards.
SilentHost::~SilentHost() {
    for (const auto& socket : sockets_) {
        if (socket)
            socket->abort();
    }
}

bool SilentHost::start() {
    // Port 0 lets the system choose a free port, so port() and baseUrl() are useful only once this
    // has returned true.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 SilentHost::port() const {
    return server_->serverPort();
}

QString SilentHost::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

QString refusedHostAddress() {
    const quint16 port = test::reservedLoopbackPort();
    // Zero means that no port could be reserved; a fixed port then stands in.
    if (port == 0)
        return QStringLiteral("http://127.0.0.1:9");
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

void answerPing(FakeService& service, Json extra) {
    Json answer = Json{{"status", "ok"}, {"mark", "pong"}};
    // The extra fields are written last and win over the defaults: {"mark": "x"} replaces "pong".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        answer[it.key()] = it.value();
    service.answer(QStringLiteral("/api/v3/ping"), FakeAnswer::json(answer));
    service.answer(QStringLiteral("/light/link"), FakeAnswer::json(answer));
}

void answerPingWithout(FakeService& service, Json answer) {
    service.answer(QStringLiteral("/api/v3/ping"), FakeAnswer::json(answer));
    service.answer(QStringLiteral("/light/link"), FakeAnswer::json(answer));
}

void answerHubReport(FakeService& service, Json answer) {
    service.answer(QStringLiteral("/api/v3/hub/report"), FakeAnswer::json(answer));
    service.answer(QStringLiteral("/api/v2/domain/report"), FakeAnswer::json(answer));
}

void answerConfig(FakeService& service, Json config, Json extra) {
    Json answer = Json{{"status", "ok"}, {"config", std::move(config)}};
    // Here too the extras come last, so a "config" or "status" among them replaces the one set
    // above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        answer[it.key()] = it.value();
    service.answer(QStringLiteral("/api/v3/configurations"), FakeAnswer::json(answer));
    service.answer(QStringLiteral("/light/dispatch/v2?cmd=const"), FakeAnswer::json(answer));
}

Json standingMenus() {
    const Json regions = Json::array({
        Json::array({Json{{"route", "nodes"}}}),
        Json::array({Json{{"route", "code"},
                          {"icon", "account"},
                          {"title", "code_register_title"},
                          {"include", "loggedout"}}}),
        Json::array({Json{{"route", "contact"}}, Json{{"route", "topSites"}},
                     Json{{"route", "toursReset"}}}),
    });
    const Json actions = Json::array({Json{{"route", "contact"}}});
    const Json contact = Json::array({
        Json{{"route", "notice"}},
        Json{{"route", "toursReset"}},
        Json{{"route", "backupDomain"}},
        Json{{"route", "repairNetwork"}},
        Json{{"route", "nodes"}},
        Json{{"route", "liveChat"}},
        Json{{"route", "website"}},
    });
    // dump() turns each menu into a JSON text inside a string value, so the reader has to parse it
    // a second time after parsing the configuration.
    return Json{{"menu_regions", regions.dump()},
                {"home_appbar_action_menus", actions.dump()},
                {"contact_menus", contact.dump()},
                {"live_chat_link", "https://www.tesk.invalid/chat"},
                {"contact_website", "https://www.tesk.invalid/"}};
}

QByteArray backupPageHtml(const QList<QStringList>& blocks) {
    const QString opening = QString::fromLatin1(QByteArray("velneedle").toBase64());
    // The 10 bytes of the closing marker would encode to 16 characters ending in "=="; without the
    // padding 14 remain. The opening marker has 9 bytes and encodes to 12 characters with no
    // padding to drop.
    const QString closing =
        QString::fromLatin1(QByteArray("/velneedle").toBase64(QByteArray::OmitTrailingEquals));
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><title>Notes</title></head>\n"
                                  "<body>\n<h1>Travel notes</h1>\n");
    for (const QStringList& hosts : blocks) {
        // An entry of hosts "a" and "b" is encrypted as the text "a|b". An empty entry still
        // yields a block, holding only the IV.
        page += QStringLiteral("<p>Some words before the list.</p>\n<p>") + opening +
                encryptedBlock(hosts.join(QLatin1Char('|'))) + closing + QStringLiteral("</p>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page.toUtf8();
}

void answerBackupPage(FakeService& service, const QString& path, const QList<QStringList>& blocks) {
    service.answer(path, FakeAnswer::text(backupPageHtml(blocks), 200, "text/html; charset=utf-8"));
}

std::unique_ptr<FakeService> startPingHost(Json extra) {
    auto service = startHttpService();
    if (!service)
        return nullptr;
    answerPing(*service, std::move(extra));
    return service;
}

} // namespace tesk::test
