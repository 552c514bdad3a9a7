#include "app/single_instance.h"

#include "core/logging.h"
#include "core/package_info.h"

#include "platform/private_folders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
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

bool SingleInstance::takeLock() {
    if (lock_)
        return true;
    const QString path = lockPathFor(serverName_);
    auto lock = std::make_unique<QLockFile>(path);
    // Only a dead owner makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    // QLockFile leaves the file to the umask; it names this process and its machine.
    QFile::setPermissions(path, platform::kOwnerOnlyFile);
    lock_ = std::move(lock);
    return true;
}

bool SingleInstance::isAnswering(const QString& serverName, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    const bool connected = socket.waitForConnected(timeoutMs);
    if (connected)
        socket.disconnectFromServer();
    return connected;
}

bool SingleInstance::claim() {
    if (lock_)
        return true;
    if (!takeLock())
        return false;
    return listen();
}

bool SingleInstance::claimToGiveWay() {
    if (lock_)
        return true;
    if (!takeLock())
        return false;
    givesWay_ = true;
    return listen();
}

bool SingleInstance::listen() {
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

void SingleInstance::answer(QLocalSocket* socket, const char* reply) {
    socket->write(reply);
    socket->flush();
}

void SingleInstance::readMessages(QLocalSocket* socket) {
    // Each message is one line of UTF-8; an empty line only asks for the window.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLinkBytes + 2);
        if (!line.endsWith('\n') || line.size() > kMaxLinkBytes + 1) {
            logToFile(QStringLiteral("single instance: a link over the limit was refused"));
            answer(socket, "too long\n");
            socket->disconnectFromServer();
            return;
        }
        if (givesWay_) {
            // The start waits for the lock; the link stays with it. Later starts find nobody
            // listening and wait for the lock as well, instead of for an answer.
            answer(socket, "giving way\n");
            server_->close();
            emit giveWayRequested();
            return;
        }
        const QString text = QString::fromUtf8(line.chopped(1)).trimmed();
        answer(socket, "ok\n");
        emit activationRequested();
        if (!text.isEmpty())
            emit linkArrived(text);
    }
    if (socket->bytesAvailable() > kMaxLinkBytes + 1) {
        logToFile(QStringLiteral("single instance: a link over the limit was refused"));
        answer(socket, "too long\n");
        socket->disconnectFromServer();
    }
}

SingleInstance::HandOver SingleInstance::handOver(const QString& serverName, const QString& link,
                                                  int timeoutMs) {
    QByteArray message = link.toUtf8();
    message.replace('\n', ' ');
    if (message.size() > kMaxLinkBytes)
        return HandOver::TooLong;
    message.append('\n');
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver::NotListening;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return HandOver::NoAnswer;
    }
    // The answer says the running client holds the link: only then may this start end quietly.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return HandOver::NoAnswer;
    }
    const QByteArray reply = socket.readLine().trimmed();
    socket.disconnectFromServer();
    if (reply == "ok")
        return HandOver::Delivered;
    if (reply == "too long")
        return HandOver::TooLong;
    if (reply == "giving way")
        return HandOver::GivingWay;
    return HandOver::NoAnswer;
}

namespace {

InstanceClaim refuseTooLong(qsizetype bytes) {
    std::fprintf(stderr, "tesk: link too long (%lld bytes; at most %lld are handed over)\n",
                 static_cast<long long>(bytes),
                 static_cast<long long>(SingleInstance::kMaxLinkBytes));
    return {nullptr, kExitLinkTooLong};
}

} // namespace

InstanceClaim claimSingleInstance(const QStringList& arguments, QString serverName) {
    if (serverName.isEmpty())
        serverName = SingleInstance::defaultServerName();
    const QString link = linkArgument(arguments);
    const qsizetype linkBytes = link.toUtf8().size();
    if (linkBytes > SingleInstance::kMaxLinkBytes)
        return refuseTooLong(linkBytes);
    auto instance = std::make_unique<SingleInstance>(serverName, arguments);
    QDeadlineTimer deadline(kClaimWaitMs);
    bool metBackgroundRun = false;
    for (;;) {
        if (instance->claim())
            return {std::move(instance), 0};
        const auto handed = SingleInstance::handOver(
            serverName, link, int(std::max<qint64>(deadline.remainingTime(), kRetryPauseMs)));
        if (handed == SingleInstance::HandOver::Delivered)
            return {nullptr, 0};
        if (handed == SingleInstance::HandOver::TooLong)
            return refuseTooLong(linkBytes);
        // A background run ends once it has finished the store write under way; the wait for
        // the lock starts again from its answer, once.
        if (handed == SingleInstance::HandOver::GivingWay && !metBackgroundRun) {
            metBackgroundRun = true;
            deadline = QDeadlineTimer(kClaimWaitMs);
        }
        // A link sent but not answered is not sent again: a slow client would open it twice.
        if (handed == SingleInstance::HandOver::NoAnswer || deadline.hasExpired()) {
            // A live client holds the lock but does not answer: a second client would fight it
            // for the local proxy, so this start ends, and says it did not hand its link over.
            std::fprintf(stderr, metBackgroundRun
                                     ? "tesk: a background refresh holds the lock and did not end\n"
                                     : "tesk is already running but does not answer\n");
            return {nullptr, kExitNoAnswer};
        }
        QThread::msleep(kRetryPauseMs);
    }
}

} // namespace tesk
