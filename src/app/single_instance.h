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
//
// The handover is one line of UTF-8 (the link, or nothing to only ask for the window), answered
// with one line: "ok" once the running client has taken it, "too long" when it is over the
// limit, "giving way" from a background run, which then ends and frees the lock for the start.
class SingleInstance : public IncomingLinkSource {
    Q_OBJECT
public:
    // The longest link, in bytes of UTF-8, a start hands over or opens; a longer one is refused.
    static constexpr qsizetype kMaxLinkBytes = qsizetype(64) * 1024;

    enum class HandOver {
        Delivered,    // the running client answered that it took the link
        TooLong,      // over kMaxLinkBytes: refused without trying
        NotListening, // nobody listens (yet): nothing was sent
        NoAnswer,     // sent, but the listener did not answer in time
        GivingWay,    // a background run listens: it ends now and frees the lock
    };

    // `serverName` names the socket (a path in the user's runtime folder here, a pipe name on
    // Windows); the lock file lies beside it.
    SingleInstance(QString serverName, QStringList arguments, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name derived from the bundle identifier and the user: only that user's starts meet.
    static QString defaultServerName();

    // Takes the lock and listens. False when another live client holds the lock.
    bool claim();
    // Takes the lock and listens for a background run, which takes no links: every start that
    // hands one over is answered "giving way" and giveWayRequested() is emitted, so the run ends
    // and the start gets the lock. False when another live client holds the lock.
    bool claimToGiveWay();
    // Whether a client listens under the name; connects and leaves without a message, so the
    // running client neither shows its window nor answers.
    static bool isAnswering(const QString& serverName, int timeoutMs = 1000);
    bool isListening() const;
    const QString& serverName() const { return serverName_; }

    // Hands `link` ("" only asks to show the window) to the client listening under the name and
    // waits for its answer. Blocks for at most about `timeoutMs`: it runs before the event loop
    // of a start that then ends.
    static HandOver handOver(const QString& serverName, const QString& link, int timeoutMs = 3000);

    QString launchLink() const override;

signals:
    // A later start asked for the window (with or without a link).
    void activationRequested();
    // A start met this background run (claimToGiveWay): the run is to end and free the lock.
    void giveWayRequested();

private:
    bool takeLock();
    bool listen();
    void acceptConnections();
    void readMessages(QLocalSocket* socket);
    static void answer(QLocalSocket* socket, const char* reply);

    QString serverName_;
    QStringList arguments_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool givesWay_ = false;
};

// The start's decision: this process's single instance, listening; or none, and the code the
// start ends with: 0 when a running client took the link over, non-zero (with a message on
// stderr) when the link is too long or a running client does not answer.
struct InstanceClaim {
    std::unique_ptr<SingleInstance> instance;
    int exitCode = 0;
};
InstanceClaim claimSingleInstance(const QStringList& arguments, QString serverName = {});

// Exit codes of a start that ends without a window.
inline constexpr int kExitNoAnswer = 1;
inline constexpr int kExitLinkTooLong = 2;

} // namespace tesk
