#include "platform/display_server.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tesk::platform {
namespace {

// X11's first TCP port; display n listens on 6000 + n.
constexpr int kXTcpPort = 6000;
// A remote display that neither accepts nor refuses within this is taken as gone.
constexpr int kConnectTimeoutMs = 3000;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Connects without blocking longer than the time-out; true once the peer accepted.
bool connects(int family, const sockaddr* address, socklen_t length) {
    Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0)
        return false;
    if (::connect(socket.fd(), address, length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{socket.fd(), POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, kConnectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    int error = 0;
    socklen_t size = sizeof(error);
    return ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A local socket: in the abstract namespace when `abstract` (where Linux X servers listen
// first), else the file of that path.
bool unixSocketAnswers(const QByteArray& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.isEmpty() || size_t(path.size()) + offset >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) +
                                  (abstract ? 0 : 1));
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

bool tcpAnswers(const QByteArray& host, int port, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0)
        return false;
    bool answered = false;
    for (addrinfo* entry = found; entry && !answered; entry = entry->ai_next)
        answered = connects(entry->ai_family, entry->ai_addr, entry->ai_addrlen);
    ::freeaddrinfo(found);
    return answered;
}

} // namespace

bool xDisplayAnswers(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    const qsizetype colon = name.lastIndexOf(':');
    if (name.startsWith('/')) {
        // A socket path, as some launchers hand out ("/path/to/socket:0").
        return unixSocketAnswers(colon > 0 ? name.left(colon) : name, false) ||
               unixSocketAnswers(name, false);
    }
    if (colon < 0)
        return false;
    QByteArray host = name.left(colon);
    QByteArray protocol;
    if (const qsizetype slash = host.indexOf('/'); slash >= 0) {
        protocol = host.left(slash);
        host = host.mid(slash + 1);
    }
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    const QByteArray number = name.mid(colon + 1).split('.').value(0);
    bool isNumber = false;
    const int displayNumber = number.toInt(&isNumber);
    if (!isNumber || displayNumber < 0 || number.startsWith('+'))
        return false;

    const bool local = host.isEmpty() || host == "unix";
    if ((protocol.isEmpty() && local) || protocol == "unix") {
        const QByteArray socketPath = "/tmp/.X11-unix/X" + number;
        if (unixSocketAnswers(socketPath, true) || unixSocketAnswers(socketPath, false))
            return true;
        if (protocol == "unix")
            return false;
        // As the X client library does, a local display is tried over TCP last.
        return tcpAnswers("localhost", kXTcpPort + displayNumber, AF_UNSPEC);
    }
    int family = AF_UNSPEC;
    if (protocol == "inet")
        family = AF_INET;
    else if (protocol == "inet6")
        family = AF_INET6;
    else if (!protocol.isEmpty() && protocol != "tcp")
        return true; // a transport this check does not speak: leave it to the window system
    return tcpAnswers(host, kXTcpPort + displayNumber, family);
}

} // namespace tesk::platform
