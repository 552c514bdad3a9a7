#pragma once

// What the fuzz targets of the client's parsers share: a process set up once as a test's is
// (a private home, the built-in settings, the offscreen platform), the input as text, and tasks
// run to their end.

#include "check.h"

#include "support/await_task.h"

#include <QCoreApplication>
#include <QString>

#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tesk::fuzz {

// Once, before the application: whatever the code under test writes (the log file, stores)
// goes to a home of the process's own, removed at exit; the settings are the built-in ones.
void prepareProcess();

// The application object the parsers need (QCoreApplication, QGuiApplication or QApplication),
// made once on the offscreen platform. It lives for the process.
template <class Application> void startApplication(int* argc, char*** argv) {
    prepareProcess();
    if (!QCoreApplication::instance())
        new Application(*argc, *argv);
}

// The bytes as UTF-8 text; sequences that are no UTF-8 become replacement characters, as the
// client's own decoding of a reply does.
inline QString textOf(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// How long a task may run. The parsers' tasks end without waiting for anything, so one that
// is still running by then is a finding (before the fuzzer's own limit of 10 seconds).
inline constexpr int kTaskLimitMs = 5000;

// The task's result once it has ended; an error it threw is thrown here.
template <typename T> T finish(QCoro::Task<T>&& task) {
    std::optional<T> result = tesk::test::awaitTask(std::move(task), kTaskLimitMs);
    check(result.has_value());
    return std::move(*result);
}

inline void finish(QCoro::Task<>&& task) {
    check(tesk::test::awaitTask(std::move(task), kTaskLimitMs));
}

} // namespace tesk::fuzz

// The fuzzer's start for a target that needs no more than an application object of the class.
#define TESK_FUZZ_APPLICATION(Application)                                                         \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                                 \
        tesk::fuzz::startApplication<Application>(argc, argv);                                     \
        return 0;                                                                                  \
    }
