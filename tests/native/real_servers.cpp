/*
 * Runs real proxy servers as child processes: finds the installed program, writes its keys and
 * settings into a scratch folder, spawns it and holds the constructor until the server's own
 * output says it is listening. Underneath, a reader thread drains the child's output into a buffer
 * guarded by a mutex, and waiters sleep on a condition variable which that thread signals. A
 * server that cannot run leaves an error text and no running process, so callers check started()
 * before using the ports. Requests are read back from the log file each server writes in its
 * folder.
 */
#include "real_servers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; start() passes it on so that children inherit the
// test's environment.
extern char** environ;

namespace tesk::test {
namespace {

using namespace std::chrono_literals;

// How long a server may take to start, and to end once asked.
constexpr auto kStartLimit = 30s;
constexpr auto kStopLimit = 10s;
// What is kept of a server's output: enough for the start and the last complaints.
constexpr std::size_t kMaxOutput = 256 * 1024;

// Binds to port 0 so that the kernel picks an unused port, then closes the socket so that the
// server can bind the same number itself. Returns 0 when any step fails.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// A file that cannot be opened gives an empty list, so a log not yet created reads as no requests.
// Blank lines are dropped.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// An htpasswd line for the credentials, hashed by the openssl tool.
std::string passwordLine(const NodeCredentials& credentials) {
    const std::string openssl = findProgram("openssl");
    if (openssl.empty())
        return {};
    ChildProcess hasher;
    if (!hasher.start({openssl, "passwd", "-apr1", credentials.token}))
        return {};
    // The hash is one line, so its newline marks it as complete. If openssl ends without printing
    // one, the wait returns early instead of using up the limit.
    hasher.waitForOutput("\n", kStartLimit);
    const std::string hash = trimmed(hasher.output());
    // stdout and stderr arrive in the same buffer, so an openssl complaint could stand where the
    // hash should be; the prefix check turns that into an empty result, which the caller reports.
    return hash.rfind("$apr1$", 0) == 0 ? credentials.uid + ":" + hash + "\n" : std::string();
}

} // namespace

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The sbin folders come last, so a program found through PATH wins. With PATH unset the string
    // starts with ":", which makes an empty first entry that the loop skips.
    std::string dirs = std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // For the last entry find() gives npos, and min() cuts that to the string's length; start
        // then becomes size + 1 and the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start) {
            const std::filesystem::path candidate =
                std::filesystem::path(dirs.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

ScratchFolder::ScratchFolder(const std::string& stem) {
    // mkdtemp replaces the six X's in place, so the string holds the real folder name afterwards.
    // It creates the folder for its owner alone, hence the wider mode set below.
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder for " + stem);
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    // The node classes declare their folder before their process, so the process is gone before
    // this runs.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    // The stream is a temporary, closed at the end of this statement, so the content is written
    // out before the path is handed to a server. An existing file of that name is replaced.
    std::ofstream(file, std::ios::binary) << content;
    ::chmod(file.c_str(), 0644);
    return file.string();
}

ChildProcess::~ChildProcess() {
    stop();
}

// argv[0] must be a path, as posix_spawn does not search PATH. Meant for one start per object:
// ended_ and output_ are not reset, so a second run would look ended from the beginning.
bool ChildProcess::start(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copies made on descriptors 1
    // and 2 survive there. A stray write end would keep the reader from seeing the end of the
    // output.
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // posix_spawn wants mutable char pointers. They are taken once the copies are complete, since
    // a growing vector could move the strings and leave the pointers dangling.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, copies.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        return false;
    }
    pid_ = pid;
    // The system call itself: glibc 2.36's wrapper is declared without C linkage.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Started after pidFd_ is set, because drain() reads that member without the lock.
    reader_ = std::thread([this, fd = fds[0]] { drain(fd); });
    return true;
}

void ChildProcess::drain(int fd) {
    std::array<char, 4096> buffer;
    bool ended = false;
    for (;;) {
        // A pidfd stays readable once its process has ended, so it is replaced by -1, which poll
        // ignores; otherwise the loop would spin while a helper still holds the pipe. The same
        // holds when no pidfd could be opened.
        pollfd watched[2] = {{fd, POLLIN, 0}, {ended ? -1 : pidFd_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        if (watched[1].revents & POLLIN) {
            ended = true;
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        }
        if (watched[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            // 0 means that the last write end has closed, which is the normal way out of the loop.
            if (n <= 0)
                break;
            std::lock_guard lock(mutex_);
            output_.append(buffer.data(), static_cast<std::size_t>(n));
            // Cutting to half the limit avoids moving the buffer on every read: past 262144 bytes
            // only the newest 131072 stay, and the next cut comes after another 131072. Text older
            // than that can no longer be waited for.
            if (output_.size() > kMaxOutput)
                output_.erase(0, output_.size() - kMaxOutput / 2);
            changed_.notify_all();
        }
        // Output goes on until every process holding the pipe has gone; a server's own
        // helpers may hold it a moment longer than the server.
    }
    ::close(fd);
    // Needed when the pipe closes before the process end was noticed, or there was no pidfd:
    // waiters wake now instead of sleeping until their limit.
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

// Searches all the output kept so far, so text printed before the call counts and several texts
// can be awaited in any order. The second search tells a match from a process that ended without
// printing it.
bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return output_.find(text) != std::string::npos || ended_;
    }) && output_.find(text) != std::string::npos;
}

std::string ChildProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

// The check matters: kill() with -1 would signal every process this user may signal. An ended
// child stays unreaped until stop(), so its pid cannot have passed to another process meanwhile.
void ChildProcess::signal(int number) const {
    if (pid_ > 0)
        ::kill(pid_, number);
}

// Can be called repeatedly: the node destructors call it, then ~ChildProcess does, and the second
// call finds pid_ at -1, the thread joined and the pidfd closed.
void ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waits up to 10000 ms for the end after SIGTERM. A timeout, a poll error or a missing
        // pidfd leads to SIGKILL, so the waitpid below cannot hang on a server that ignores
        // SIGTERM.
        pollfd ended{pidFd_, POLLIN, 0};
        if (pidFd_ < 0 ||
            ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kStopLimit).count())) <= 0)
            ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Joined before the pidfd is closed, as drain() may still be polling it. The join lasts until
    // the pipe's last holder has gone, helpers included.
    if (reader_.joinable())
        reader_.join();
    if (pidFd_ >= 0) {
        ::close(pidFd_);
        pidFd_ = -1;
    }
}

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return false;
    ::inotify_add_watch(fd, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = false;
    // Watching first, then looking: a file made in between is still seen.
    while (!(found = std::filesystem::exists(path))) {
        // Worked out anew each round, because other files made in the same folder also wake the
        // poll and must not extend the limit. Less than a millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd events{fd, POLLIN, 0};
        if (::poll(&events, 1, static_cast<int>(left.count())) <= 0)
            break;
        // The events are read only to empty the queue, so that the next poll sleeps; whether the
        // file is there is decided by the loop condition.
        std::array<char, 4096> buffer;
        [[maybe_unused]] const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    }
    ::close(fd);
    return found;
}

SquidNode::SquidNode(const PemPair& certificate, const NodeCredentials& credentials) {
    const std::string squid = findProgram("squid");
    std::string helper;
    for (const char* candidate :
         {"/usr/lib/squid/basic_ncsa_auth", "/usr/lib64/squid/basic_ncsa_auth"}) {
        if (::access(candidate, X_OK) == 0)
            helper = candidate;
    }
    if (squid.empty() || helper.empty()) {
        error_ = "squid is not installed (apt-get install squid-openssl)";
        return;
    }
    const std::string passwords = passwordLine(credentials);
    if (passwords.empty()) {
        error_ = "no password file could be made (the openssl tool is needed)";
        return;
    }
    tlsPort_ = freeLoopbackPort();
    plainPort_ = freeLoopbackPort();
    // Started as root, squid works as another user, which must be able to write here.
    const std::filesystem::path run = folder_.path() / "run";
    std::filesystem::create_directory(run);
    ::chmod(run.c_str(), 0777);
    const std::string cert = folder_.write("node.pem", certificate.certificate);
    const std::string key = folder_.write("node.key", certificate.privateKey);
    const std::string htpasswd = folder_.write("htpasswd", passwords);
    // Access rules apply in order: authenticated requests are allowed, the rest denied. The zero
    // shutdown lifetime lets squid end promptly on SIGTERM, where its default of 30 seconds would
    // outlast kStopLimit.
    std::ostringstream config;
    config << "http_port 127.0.0.1:" << plainPort_ << "\n"
           << "https_port 127.0.0.1:" << tlsPort_ << " tls-cert=" << cert << " tls-key=" << key
           << "\n"
           << "auth_param basic program " << helper << " " << htpasswd << "\n"
           << "auth_param basic children 4 startup=1\n"
           << "auth_param basic realm node\n"
           << "acl authenticated proxy_auth REQUIRED\n"
           << "http_access allow authenticated\n"
           << "http_access deny all\n"
           << "cache deny all\n"
           << "cache_mem 8 MB\n"
           << "logformat node %rm %ru %un %>Hs\n"
           << "access_log stdio:" << (run / "access.log").string() << " logformat=node\n"
           << "cache_log " << (run / "cache.log").string() << "\n"
           << "cache_store_log none\n"
           << "pid_filename " << (run / "squid.pid").string() << "\n"
           << "coredump_dir " << run.string() << "\n"
           << "shutdown_lifetime 0 seconds\n"
           << "via off\n"
           << "forwarded_for delete\n"
           << "pinger_enable off\n"
           // Tests never leave the machine: no name is looked up anywhere but /etc/hosts.
           << "dns_nameservers 127.0.0.1\n";
    const std::string configFile = folder_.write("squid.conf", config.str());
    // -N keeps squid in the foreground, so the spawned pid is the server that stop() signals, and
    // -d sends its messages to stderr, where the waits look. Both ports must be open before tests
    // connect.
    if (!process_.start({squid, "-N", "-d", "1", "-f", configFile}) ||
        !process_.waitForOutput("Accepting HTTP Socket connections", kStartLimit) ||
        !process_.waitForOutput("Accepting HTTPS Socket connections", kStartLimit)) {
        error_ = "squid did not start: " + process_.output();
        // started() only asks whether a pid is held, so a server that failed or timed out must be
        // stopped here to be reported as not started. The output is copied into the error first.
        process_.stop();
    }
}

SquidNode::~SquidNode() {
    process_.stop();
}

std::vector<std::string> SquidNode::accessLog() const {
    return readLines(folder_.path() / "run" / "access.log");
}

NghttpxNode::NghttpxNode(const PemPair& certificate, std::uint16_t backendPort, bool http2,
                         int workers) {
    const std::string nghttpx = findProgram("nghttpx");
    if (nghttpx.empty()) {
        error_ = "nghttpx is not installed (apt-get install nghttp2-proxy)";
        return;
    }
    port_ = freeLoopbackPort();
    const std::string cert = folder_.write("node.pem", certificate.certificate);
    const std::string key = folder_.write("node.key", certificate.privateKey);
    // The empty configuration keeps the machine's own nghttpx settings out, and the error log goes
    // to stderr so that "Listening on" reaches the reader thread.
    std::vector<std::string> argv{nghttpx,
                                  "--conf=/dev/null",
                                  "--http2-proxy",
                                  "--frontend=127.0.0.1," + std::to_string(port_),
                                  "--backend=127.0.0.1," + std::to_string(backendPort),
                                  "--workers=" + std::to_string(workers),
                                  "--no-ocsp",
                                  "--no-via",
                                  "--accesslog-file=" + (folder_.path() / "access.log").string(),
                                  "--accesslog-format=$alpn $tls_session_reused $remote_port "
                                  "$method $path $status",
                                  "--errorlog-file=/dev/stderr"};
    if (!http2)
        argv.push_back("--npn-list=http/1.1");
    // nghttpx takes these two as positional arguments, private key first, then certificate.
    argv.push_back(key);
    argv.push_back(cert);
    if (!process_.start(argv) || !process_.waitForOutput("Listening on", kStartLimit)) {
        error_ = "nghttpx did not start: " + process_.output();
        process_.stop();
    }
}

NghttpxNode::~NghttpxNode() {
    process_.stop();
}

std::vector<std::string> NghttpxNode::accessLog() const {
    return readLines(folder_.path() / "access.log");
}

// Returns once the signal is sent, without waiting for the new worker; connections made right
// afterwards may still reach the old one.
void NghttpxNode::reload() const {
    process_.signal(SIGHUP);
}

} // namespace tesk::test
