#include "connection/node_probe.h"

#include "core/service_registry.h"
#include "core/settings.h"

#include <QHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <QCoroSignal>

#include <algorithm>
#include <memory>
#include <optional>

namespace tesk {
namespace {

// The outcome of one socket step: the awaited signal (true) or an error (false), latched so
// that an outcome that comes before the await is not lost.
class SocketStep : public QObject {
    Q_OBJECT
public:
    std::optional<bool> outcome;
    void finish(bool ok) {
        if (outcome)
            return;
        outcome = ok;
        emit done(ok);
    }
signals:
    void done(bool ok);
};

// The system's CAs and those of the "nodeCaFile" setting, read once per file: a region's
// probes all start at once.
QList<QSslCertificate> nodeAuthorities() {
    static QHash<QString, QList<QSslCertificate>> loaded;
    const QString file = settings().text("nodeCaFile");
    auto it = loaded.find(file);
    if (it == loaded.end()) {
        QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
        if (!file.isEmpty())
            authorities += QSslCertificate::fromPath(file, QSsl::Pem);
        it = loaded.insert(file, authorities);
    }
    return *it;
}

// Waits for the step's outcome at most `limit`; false on an error or the limit.
QCoro::Task<bool> awaitStep(QPointer<SocketStep> step, std::chrono::milliseconds limit) {
    if (step && !step->outcome) {
        const std::optional<bool> result = co_await qCoro(step.data(), &SocketStep::done, limit);
        if (!result)
            co_return false;
    }
    co_return step && step->outcome.value_or(false);
}

QString socketErrorText(const QSslSocket& socket, const char* fallback) {
    const QString text = socket.errorString();
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// Whether the answer holds its whole body by its Content-Length; an answer without one ends
// when the node closes.
bool answerComplete(const QByteArray& answer) {
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    for (const QByteArray& line : answer.left(headerEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qsizetype length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        return ok && answer.size() - headerEnd - 4 >= length;
    }
    return false;
}

void checkCurrent(const std::function<bool()>& stillCurrent) {
    if (stillCurrent && !stillCurrent())
        throw NodeProbeError(QStringLiteral("Speed test cancelled"));
}

} // namespace

ProbeLimits& probeLimits() {
    return registry().instance<ProbeLimits>();
}

QByteArray stateRequest(const QString& host) {
    return (QStringLiteral("GET /system/state?t=") + host + QStringLiteral(" HTTP/1.1\r\nHost: ") +
            host + QStringLiteral("\r\nConnection: close\r\n\r\n"))
        .toUtf8();
}

Json parseStateAnswer(const QByteArray& answer) {
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return Json::object();
    const std::optional<Json> body = parseJson(answer.mid(headerEnd + 4));
    return body && body->is_object() ? *body : Json::object();
}

QCoro::Task<QByteArray> exchangeNodeState(QString address, quint16 port, QString host,
                                          std::function<bool()> stillCurrent) {
    const ProbeLimits limits = probeLimits();
    auto socket = std::make_unique<QSslSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(nodeAuthorities());
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(tls);
    socket->setPeerVerifyName(host);

    {
        SocketStep connected;
        QObject::connect(socket.get(), &QSslSocket::connected, &connected,
                         [&connected] { connected.finish(true); });
        QObject::connect(socket.get(), &QSslSocket::errorOccurred, &connected,
                         [&connected](QAbstractSocket::SocketError) { connected.finish(false); });
        socket->connectToHost(address, port);
        if (!co_await awaitStep(&connected, limits.connect)) {
            const bool unavailable =
                socket->error() == QAbstractSocket::SocketAddressNotAvailableError;
            const QString text = connected.outcome ? socketErrorText(*socket, "Connection failed")
                                                   : QStringLiteral("Connection timed out");
            socket->abort();
            throw NodeProbeError(text, unavailable);
        }
    }
    checkCurrent(stillCurrent);

    {
        SocketStep encrypted;
        QObject::connect(socket.get(), &QSslSocket::encrypted, &encrypted,
                         [&encrypted] { encrypted.finish(true); });
        QObject::connect(socket.get(), &QSslSocket::errorOccurred, &encrypted,
                         [&encrypted](QAbstractSocket::SocketError) { encrypted.finish(false); });
        socket->startClientEncryption();
        if (!co_await awaitStep(&encrypted, limits.handshake)) {
            QString text = encrypted.outcome ? socketErrorText(*socket, "Handshake failed")
                                             : QStringLiteral("Handshake timed out");
            const QList<QSslError> errors = socket->sslHandshakeErrors();
            if (!errors.isEmpty())
                text = errors.first().errorString();
            socket->abort();
            throw NodeProbeError(text);
        }
    }
    checkCurrent(stillCurrent);

    socket->write(stateRequest(host));
    QByteArray answer;
    const auto deadline = std::chrono::steady_clock::now() + limits.read;
    for (;;) {
        // Only what is there: read(n) sets n bytes aside first.
        answer += socket->read(
            std::min(socket->bytesAvailable(), qint64(limits.maxAnswerBytes - answer.size())));
        if (answer.size() >= limits.maxAnswerBytes || answerComplete(answer))
            break;
        if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            socket->abort();
            throw NodeProbeError(QStringLiteral("Reading the state timed out"));
        }
        SocketStep more;
        QObject::connect(socket.get(), &QSslSocket::readyRead, &more,
                         [&more] { more.finish(true); });
        QObject::connect(socket.get(), &QSslSocket::disconnected, &more,
                         [&more] { more.finish(true); });
        // The node closing its side is how the answer ends; only that is no failure.
        QObject::connect(socket.get(), &QSslSocket::errorOccurred, &more,
                         [&more](QAbstractSocket::SocketError error) {
                             more.finish(error == QAbstractSocket::RemoteHostClosedError);
                         });
        if (socket->bytesAvailable() > 0)
            continue;
        if (!co_await awaitStep(&more, left) && socket->bytesAvailable() == 0) {
            const QString text = more.outcome ? socketErrorText(*socket, "Reading the state failed")
                                              : QStringLiteral("Reading the state timed out");
            socket->abort();
            throw NodeProbeError(text);
        }
    }
    socket->abort();
    co_return answer;
}

} // namespace tesk

#include "node_probe.moc"
