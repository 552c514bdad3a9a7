#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesk::platform {
namespace {

constexpr std::array kWatched{SIGTERM, SIGINT, SIGHUP};

// Where the handler writes: a signal handler may only do async-signal-safe work, so it hands
// the number to the event loop through a socket. A process-wide descriptor because the handler
// has no other way to reach it.
volatile sig_atomic_t handlerSocket = -1;

void onSignal(int number) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (handlerSocket >= 0) {
        // A full socket holds enough requests already.
        [[maybe_unused]] const ssize_t written = ::write(handlerSocket, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

struct TerminationSignals::Watch {
    std::array<int, 2> sockets{-1, -1};
    std::array<struct sigaction, kWatched.size()> previous{};
    QSocketNotifier* notifier = nullptr;
};

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent), watch_(std::make_unique<Watch>()) {
    if (handlerSocket >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0,
                                           watch_->sockets.data()) != 0) {
        qWarning("termination signals: already watched, or no socket for them");
        watch_->sockets = {-1, -1};
        return;
    }
    handlerSocket = watch_->sockets[1];
    watch_->notifier =
        new QSocketNotifier(qintptr(watch_->sockets[0]), QSocketNotifier::Read, this);
    connect(watch_->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(watch_->sockets[0], &byte, 1) == 1)
            emit received(int(byte));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &action, &watch_->previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (watch_->sockets[0] < 0)
        return;
    for (size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &watch_->previous[i], nullptr);
    handlerSocket = -1;
    delete watch_->notifier;
    ::close(watch_->sockets[0]);
    ::close(watch_->sockets[1]);
}

} // namespace tesk::platform
