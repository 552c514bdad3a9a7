#include "loop.h"

#include "log.h"

#include <algorithm>
#include <exception>
#include <string>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace tesk::core {

Loop::Loop() {
    const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    for (unsigned i = 0; i < count; ++i) {
        // One thread per context: the hint lets Asio skip the locking a shared context needs.
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        guards_.push_back(asio::make_work_guard(*contexts_.back()));
    }
}

Loop::~Loop() {
    stop();
}

void Loop::start() {
    if (running())
        return;
    for (auto& context : contexts_)
        threads_.emplace_back([&context = *context] { run(context); });
}

void Loop::stop() {
    for (auto& context : contexts_)
        context->stop();
    for (std::thread& thread : threads_) {
#if defined(_WIN32)
        // At process exit Windows has already ended the threads, and waiting for them here,
        // under the loader lock, could hang.
        thread.detach();
#else
        thread.join();
#endif
    }
    threads_.clear();
}

std::size_t Loop::nextSlot() {
    return turn_++ % contexts_.size();
}

void Loop::run(asio::io_context& context) {
#if defined(__linux__)
    // Named, so the loop stands out in a profiler or a debugger.
    pthread_setname_np(pthread_self(), "tesk-core");
#endif
    for (;;) {
        try {
            context.run();
            return;
        } catch (const std::exception& e) {
            // A failed connection must not take the loop, and with it the proxy, down.
            logLine(std::string("unexpected error on the loop: ") + e.what());
        }
    }
}

} // namespace tesk::core
