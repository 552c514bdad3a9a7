#include "app/single_instance.h"

#include "core/logging.h"
#include "core/package_info.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace tesk {
namespace {

// How long a start waits for a client that holds the lock but is not listening yet.
constexpr int kClaimWaitMs = 5000;
constexpr int kRetryPauseMs = 100;

QString lockPathFor(const QString& serverName) {
#ifdef Q_OS_WIN
    return QDir(QDir::tempPath()).filePath(serverName + QStringLiteral(".lock"));
#else
    return serverName + QStringLiteral(".lock");
#endif
}

QString userName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QStringList arguments, QObject* parent)
    : IncomingLinkSource(parent), serverName_(std::move(serverName)),
      arguments_(std::move(arguments)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

QString SingleInstance::defaultServerName() {
    const QString bundleId =
        packageInfo().bundleId.isEmpty() ? QStringLiteral("tesk") : packageInfo().bundleId;
#ifdef Q_OS_WIN
    // Pipe names are machine-wide: the user's name keeps each user's starts apart.
    const QByteArray user =
        QCryptographicHash::hash(userName().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return bundleId + QStringLiteral(".links.") + QString::fromLatin1(user);
#else
    // The runtime folder belongs to the user alone (mode 0700).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir(QDir::tempPath()).filePath(QStringLiteral("tesk-") + userName());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }
    return QDir(folder).filePath(bundleId + QStringLiteral(".links"));
#endif
}

bool SingleInstance::claim() {
    if (lock_)
        return true;
    auto lock = std::make_unique<QLockFile>(lockPathFor(serverName_));
    // Only a dead owner makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    lock_ = std::move(lock);

    // A socket left behind by a client that crashed.
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        // Still the only client; later starts simply find nobody to hand their link to.
        logDebug(QStringLiteral("single instance: cannot listen: ") + server_->errorString());
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

bool SingleInstance::isListening() const {
    return server_ && server_->isListening();
}

QString SingleInstance::launchLink() const {
    return linkArgument(arguments_);
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            readMessages(socket);
    }
}

void SingleInstance::readMessages(QLocalSocket* socket) {
    // Each message is one line of UTF-8; an empty line only asks for the window.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
        if (!line.endsWith('\n')) {
            logDebug(QStringLiteral("single instance: message too long, dropped"));
            socket->abort();
            return;
        }
        const QString text = QString::fromUtf8(line.chopped(1)).trimmed();
        emit activationRequested();
        if (!text.isEmpty())
            emit linkArrived(text);
    }
    if (socket->bytesAvailable() > kMaxMessageBytes) {
        logDebug(QStringLiteral("single instance: message too long, dropped"));
        socket->abort();
    }
}

bool SingleInstance::handOver(const QString& serverName, const QString& link, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message = link.toUtf8();
    message.replace('\n', ' ');
    message.append('\n');
    if (message.size() > kMaxMessageBytes)
        return false;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

std::unique_ptr<SingleInstance> claimSingleInstance(const QStringList& arguments,
                                                    QString serverName) {
    if (serverName.isEmpty())
        serverName = SingleInstance::defaultServerName();
    auto instance = std::make_unique<SingleInstance>(serverName, arguments);
    const QString link = linkArgument(arguments);
    const QDeadlineTimer deadline(kClaimWaitMs);
    for (;;) {
        if (instance->claim())
            return instance;
        if (SingleInstance::handOver(serverName, link))
            return nullptr;
        if (deadline.hasExpired()) {
            // A live client holds the lock but does not listen: a second client would fight it
            // for the local proxy, so this start ends.
            std::fprintf(stderr, "tesk is already running but does not answer\n");
            return nullptr;
        }
        QThread::msleep(kRetryPauseMs);
    }
}

} // namespace tesk
