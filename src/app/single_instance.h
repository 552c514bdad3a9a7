#pragma once

#include "app/links.h"

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tesk {

// One running client per user. The first start holds a lock file and listens on a local socket;
// a later start (the URL-scheme handler starting the client with a link) hands its link over
// that socket and ends, and the running client shows its window and handles the link.
class SingleInstance : public IncomingLinkSource {
    Q_OBJECT
public:
    // The longest message a second start may send; longer ones are dropped.
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

    // `serverName` names the socket (a path in the user's runtime folder here, a pipe name on
    // Windows); the lock file lies beside it.
    SingleInstance(QString serverName, QStringList arguments, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name derived from the bundle identifier and the user: only that user's starts meet.
    static QString defaultServerName();

    // Takes the lock and listens. False when another live client holds the lock.
    bool claim();
    bool isListening() const;
    const QString& serverName() const { return serverName_; }

    // Hands `link` ("" only asks to show the window) to the client listening under the name.
    // Blocks for at most `timeoutMs`: it runs before the event loop of a start that then ends.
    static bool handOver(const QString& serverName, const QString& link, int timeoutMs = 3000);

    QString launchLink() const override;

signals:
    // A later start asked for the window (with or without a link).
    void activationRequested();

private:
    void acceptConnections();
    void readMessages(QLocalSocket* socket);

    QString serverName_;
    QStringList arguments_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

// The start's decision: this process's single instance, listening; or none when a running
// client has taken the start's link over (the process then ends with code 0).
std::unique_ptr<SingleInstance> claimSingleInstance(const QStringList& arguments,
                                                    QString serverName = {});

} // namespace tesk
