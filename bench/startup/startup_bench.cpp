// Start-up benchmark: time from launch to the first shown window and peak memory of the client,
// started offscreen with an empty data folder, beside a minimal Qt window of the same size built
// by this program, both measured in the same run. Prints medians and their ratios.
//
//   bench_startup [runs]        (default 7 runs of each)

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double milliseconds = 0;
    long peakKiB = 0;
};

int runMinimalWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(420, 720);
    window.show();
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    return 0;
}

std::vector<std::string> environmentWith(const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("TESK_SETTINGS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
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

Sample measureMinimal(const std::string& self, const fs::path& home) {
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const auto start = Clock::now();
    const pid_t pid = spawn({self, "--minimal"}, environmentWith(home), fds[1]);
    close(fds[1]);
    char buffer[64];
    (void)read(fds[0], buffer, sizeof buffer);
    const auto shown = Clock::now();
    close(fds[0]);
    Sample sample;
    sample.milliseconds = std::chrono::duration<double, std::milli>(shown - start).count();
    sample.peakKiB = reap(pid);
    return sample;
}

bool logShowsWindow(const fs::path& log) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("r()e") != std::string::npos;
}

Sample measureClient(const std::string& client, const fs::path& home) {
    const fs::path log = home / "data" / "tesk" / "tesk" / "logs.txt";
    const auto start = Clock::now();
    const pid_t pid = spawn({client}, environmentWith(home), -1);
    const auto deadline = start + std::chrono::seconds(30);
    while (!logShowsWindow(log) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto shown = Clock::now();
    kill(pid, SIGTERM);
    Sample sample;
    sample.milliseconds = std::chrono::duration<double, std::milli>(shown - start).count();
    sample.peakKiB = reap(pid);
    return sample;
}

template <typename F> double median(std::vector<Sample> samples, F field) {
    std::sort(samples.begin(), samples.end(),
              [&](const Sample& a, const Sample& b) { return field(a) < field(b); });
    return field(samples[samples.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0)
        return runMinimalWindow(argc, argv);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path client = self.parent_path() / "tesk";
    if (!fs::exists(client)) {
        std::fprintf(stderr, "no client at %s\n", client.c_str());
        return 1;
    }

    std::vector<Sample> minimal, tesk;
    for (int i = 0; i < runs; ++i) {
        // Alternate, so a change of machine load touches both alike.
        const fs::path home = fs::temp_directory_path() /
                              ("tesk-bench-" + std::to_string(getpid()) + "-" + std::to_string(i));
        fs::remove_all(home);
        minimal.push_back(measureMinimal(self.string(), home / "minimal"));
        tesk.push_back(measureClient(client.string(), home / "client"));
        fs::remove_all(home);
    }

    auto ms = [](const Sample& s) { return s.milliseconds; };
    auto kib = [](const Sample& s) { return double(s.peakKiB); };
    const double baseMs = median(minimal, ms), clientMs = median(tesk, ms);
    const double baseKiB = median(minimal, kib), clientKiB = median(tesk, kib);
    std::printf("start-up, median of %d runs, offscreen, empty data folder\n", runs);
    std::printf("  minimal Qt window : %8.1f ms to shown, %8.1f MiB peak\n", baseMs,
                baseKiB / 1024);
    std::printf("  client            : %8.1f ms to shown, %8.1f MiB peak\n", clientMs,
                clientKiB / 1024);
    std::printf("  ratio client/minimal: time %.2f, peak memory %.2f\n", clientMs / baseMs,
                clientKiB / baseKiB);
    return 0;
}
