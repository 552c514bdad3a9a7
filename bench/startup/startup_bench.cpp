// Start-up benchmark: the client started offscreen against the local demo service, beside a
// minimal Qt window of the same size built by this program, all measured in the same run.
//
//   first launch      an empty data folder: time to the first shown window and to the consent
//                     dialog on screen
//   returning launch  consent given and a routing mode stored before, each start in the profile
//                     the one before left (so with its caches): time to the first shown window
//                     and to the home screen
//
// For each it prints the medians, the peak memory at the first window and at the end, the count
// of shared objects mapped when the first window was shown, and the ratios against the minimal
// window (and, for the consent, against the returning launch's first window). Every wait blocks
// on the event it waits for (a pipe, or inotify on the log folder), never on a sleep.
//
//   bench_startup [runs]        (default 7 runs of each)

#include <QApplication>
#include <QWidget>

#include "core/secure_store.h"
#include "core/settings.h"
#include "core/store_key_check.h"
#include "core/stored_keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The client's progress marks in its log file (src/app/startup_marks.h).
constexpr const char* kWindowShown = "r()e";
constexpr const char* kConsentShown = "Ppsc";
constexpr const char* kFirstScreenShown = "Gtfs";

constexpr auto kWaitLimit = std::chrono::seconds(30);

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The shared objects mapped into a process: every distinct file whose name holds ".so".
int sharedObjectsOf(const std::string& maps) {
    std::istringstream in(maps);
    std::set<std::string> files;
    for (std::string line; std::getline(in, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash);
        const std::string name = fs::path(file).filename().string();
        if (name.find(".so") != std::string::npos)
            files.insert(file);
    }
    return int(files.size());
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The peak resident size so far, from /proc/PID/status; 0 when unreadable.
long peakKiBOf(pid_t pid) {
    std::istringstream in(readWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

int runMinimalWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(420, 720);
    window.show();
    const std::string line = "shown " +
                             std::to_string(sharedObjectsOf(readWhole("/proc/self/maps"))) + " " +
                             std::to_string(peakKiBOf(getpid())) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

// A folder that lives in memory, as a desktop session's runtime folder (/run/user/ID) does.
fs::path memoryFolder() {
    const fs::path shm = "/dev/shm";
    std::error_code error;
    return fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
}

std::vector<std::string> environmentWith(const fs::path& home, const fs::path& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("TESK_", 0) == 0 ||
            entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    return env;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int stdoutFd) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

long reap(pid_t pid) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// Wakes on every change of the files in one folder, so a wait for a file's content blocks in
// poll() until the writer has written, instead of looking again after a pause.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(),
                              IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Waits until `done()` holds, checking it at once and after every change; false at the
    // deadline.
    template <typename F> bool waitUntil(F done, Clock::time_point deadline) {
        for (;;) {
            if (done())
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || fd_ < 0)
                return false;
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, int(left.count()) + 1) > 0) {
                char events[4096];
                while (read(fd_, events, sizeof events) > 0) {
                }
            }
        }
    }

private:
    int fd_;
};

bool logHolds(const fs::path& log, const char* mark) {
    return readWhole(log).find(std::string("│ ") + mark + "\n") != std::string::npos;
}

// The local demo service, started once for the whole run; it writes the settings that point a
// client at it.
class DemoService {
public:
    bool start(const fs::path& executable, const fs::path& folder) {
        settings_ = folder / "settings.json";
        // What it prints (the codes it sends) goes to a file, never to a closed pipe.
        const int output = open((folder / "demo-service.log").c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FolderWatch watch(folder);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        pid_ = spawn({executable.string(), "--client-settings", settings_.string()}, env, output);
        if (output >= 0)
            close(output);
        const auto written = [this] {
            std::error_code error;
            const auto size = fs::file_size(settings_, error);
            return !error && size > 0;
        };
        return pid_ > 0 && watch.waitUntil(written, Clock::now() + kWaitLimit);
    }
    ~DemoService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            reap(pid_);
        }
    }
    const fs::path& settings() const { return settings_; }

private:
    pid_t pid_ = -1;
    fs::path settings_;
};

// A protected store in which consent was given, the routing mode chosen and the device
// identifier stored, written with the client's own key and format, as a returning user's store is.
std::string returningStore() {
    const nlohmann::json preferences = {{"privacyPolicyAgreed", true}, {"globalMode", true}};
    const nlohmann::json entries = {
        {tesk::keys::storeKeyFingerprint.text().toStdString(),
         tesk::storeKeyFingerprint(tesk::appKey()).toStdString()},
        {tesk::keys::deviceId.text().toStdString(),
         tesk::encryptStoredText(QStringLiteral("5f1c0e4a9b2d47e8a3c6b1d0f9e8a7b6")).toStdString()},
        {tesk::keys::preferences.text().toStdString(),
         tesk::encryptStoredText(QString::fromStdString(preferences.dump())).toStdString()}};
    return entries.dump();
}

struct MinimalSample {
    double shownMs = 0;
    long peakKiB = 0;
    int sharedObjects = 0;
};

struct ClientSample {
    bool complete = false;
    double windowMs = 0;
    double screenMs = 0; // consent on a first launch, home on a returning one
    long windowPeakKiB = 0;
    long endPeakKiB = 0;
    int sharedObjects = 0;
};

MinimalSample measureMinimal(const std::string& self, const fs::path& home,
                             const fs::path& runtime) {
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const auto env = environmentWith(home, runtime);
    const auto start = Clock::now();
    const pid_t pid = spawn({self, "--minimal"}, env, fds[1]);
    close(fds[1]);
    char buffer[128] = {};
    const ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    const auto shown = Clock::now();
    close(fds[0]);
    MinimalSample sample;
    sample.shownMs = millisecondsBetween(start, shown);
    if (got > 0)
        std::sscanf(buffer, "shown %d", &sample.sharedObjects);
    sample.peakKiB = reap(pid);
    return sample;
}

ClientSample measureClient(const std::string& client, const fs::path& settings,
                           const fs::path& home, const fs::path& runtime,
                           const std::optional<std::string>& store) {
    // The support folder exists beforehand, so its changes can be watched from the start.
    const fs::path support = home / "data" / "tesk" / "tesk";
    fs::create_directories(support);
    fs::permissions(support, fs::perms::owner_all, fs::perm_options::replace);
    if (store)
        std::ofstream(support / "protected-store.json") << *store;
    const fs::path log = support / "logs.txt";
    // A returning launch starts where the last one left its profile (its caches with it); only
    // the log goes, so the marks read are this start's.
    fs::remove(log);
    const char* screenMark = store ? kFirstScreenShown : kConsentShown;

    FolderWatch watch(support);
    const auto env = environmentWith(home, runtime);
    const auto start = Clock::now();
    const pid_t pid = spawn({client, "--settings", settings.string()}, env, -1);
    const auto deadline = start + kWaitLimit;
    ClientSample sample;
    if (pid > 0 && watch.waitUntil([&] { return logHolds(log, kWindowShown); }, deadline)) {
        sample.windowMs = millisecondsBetween(start, Clock::now());
        // Held still while its maps are read: what it has loaded by its first window.
        kill(pid, SIGSTOP);
        sample.sharedObjects = sharedObjectsOf(readWhole("/proc/" + std::to_string(pid) + "/maps"));
        sample.windowPeakKiB = peakKiBOf(pid);
        kill(pid, SIGCONT);
        if (watch.waitUntil([&] { return logHolds(log, screenMark); }, deadline)) {
            sample.screenMs = millisecondsBetween(start, Clock::now());
            sample.complete = true;
        }
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        sample.endPeakKiB = reap(pid);
    }
    return sample;
}

template <typename T, typename F> double median(const std::vector<T>& samples, F field) {
    std::vector<double> values;
    for (const T& sample : samples)
        values.push_back(double(field(sample)));
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printClient(const char* name, const char* screen, const std::vector<ClientSample>& samples) {
    std::printf("  %-17s : %7.1f ms to the first window, %7.1f ms to %s\n", name,
                median(samples, [](const ClientSample& s) { return s.windowMs; }),
                median(samples, [](const ClientSample& s) { return s.screenMs; }), screen);
    std::printf("  %-17s   %7.1f MiB peak at the first window, %6.1f MiB at the end, %d shared "
                "objects at the first window\n",
                "", median(samples, [](const ClientSample& s) { return s.windowPeakKiB; }) / 1024,
                median(samples, [](const ClientSample& s) { return s.endPeakKiB; }) / 1024,
                int(median(samples, [](const ClientSample& s) { return s.sharedObjects; })));
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0)
        return runMinimalWindow(argc, argv);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path client = self.parent_path() / "tesk";
    const fs::path service = self.parent_path() / "tesk-demo-service";
    for (const fs::path& needed : {client, service}) {
        if (!fs::exists(needed)) {
            std::fprintf(stderr, "nothing at %s\n", needed.c_str());
            return 1;
        }
    }

    tesk::Settings::load();
    const std::string store = returningStore();
    const std::string tag = "tesk-bench-" + std::to_string(getpid());
    const fs::path work = fs::temp_directory_path() / tag;
    const fs::path runtimeBase = memoryFolder() / tag;
    fs::create_directories(work);
    int failed = 0;
    {
        DemoService demo;
        if (!demo.start(service, work)) {
            std::fprintf(stderr, "the demo service did not start\n");
            fs::remove_all(work);
            return 1;
        }
        std::vector<MinimalSample> minimal;
        std::vector<ClientSample> first, returning;
        for (int i = 0; i < runs; ++i) {
            // Alternate, so a change of machine load touches all alike.
            const std::string round = std::to_string(i);
            minimal.push_back(measureMinimal(self.string(), work / ("minimal-" + round),
                                             runtimeBase / ("minimal-" + round)));
            auto a = measureClient(client.string(), demo.settings(), work / ("first-" + round),
                                   runtimeBase / ("first-" + round), std::nullopt);
            auto b = measureClient(client.string(), demo.settings(), work / "returning",
                                   runtimeBase / ("returning-" + round), store);
            failed += int(!a.complete) + int(!b.complete);
            if (a.complete)
                first.push_back(a);
            if (b.complete)
                returning.push_back(b);
        }
        fs::remove_all(runtimeBase);

        if (first.empty() || returning.empty()) {
            std::fprintf(stderr, "no launch reached its screen\n");
            fs::remove_all(work);
            return 1;
        }
        const double baseMs = median(minimal, [](const MinimalSample& s) { return s.shownMs; });
        const double baseMiB =
            median(minimal, [](const MinimalSample& s) { return s.peakKiB; }) / 1024;
        const double firstWindow = median(first, [](const ClientSample& s) { return s.windowMs; });
        const double consent = median(first, [](const ClientSample& s) { return s.screenMs; });
        const double returningWindow =
            median(returning, [](const ClientSample& s) { return s.windowMs; });
        const double home = median(returning, [](const ClientSample& s) { return s.screenMs; });
        const double windowMiB =
            std::max(median(first, [](const ClientSample& s) { return s.windowPeakKiB; }),
                     median(returning, [](const ClientSample& s) { return s.windowPeakKiB; })) /
            1024;

        std::printf("start-up, median of %d runs, offscreen, against the local demo service\n",
                    runs);
        std::printf("  minimal Qt window : %7.1f ms to shown, %7.1f MiB peak, %d shared objects\n",
                    baseMs, baseMiB,
                    int(median(minimal, [](const MinimalSample& s) { return s.sharedObjects; })));
        printClient("first launch", "the consent dialog", first);
        printClient("returning launch", "the home screen", returning);
        if (failed > 0)
            std::printf("  %d launches did not reach their screen within %lld s\n", failed,
                        static_cast<long long>(kWaitLimit.count()));
        const double windowRatio = firstWindow / baseMs;
        const double consentRatio = consent / returningWindow;
        const double homeRatio = home / baseMs;
        const double extraMiB = windowMiB - baseMiB;
        std::printf("  first window / minimal window          : %5.2f (at most 2.5: %s)\n",
                    windowRatio, verdict(windowRatio <= 2.5));
        std::printf("  peak at the first window - minimal peak : %5.1f MiB (at most 15: %s)\n",
                    extraMiB, verdict(extraMiB <= 15));
        std::printf("  consent / returning first window        : %5.2f (at most 2: %s)\n",
                    consentRatio, verdict(consentRatio <= 2));
        std::printf("  returning home / minimal window         : %5.2f (at most 3: %s)\n",
                    homeRatio, verdict(homeRatio <= 3));
    }
    fs::remove_all(work);
    return 0;
}
