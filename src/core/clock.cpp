/*
 * Gives the system time in UTC until setNow() or advance() stores a fixed time in the registry;
 * that value then stands still between calls.
 */
#include "core/clock.h"

#include "core/service_registry.h"

#include <optional>

namespace tesk {
namespace {
// A test's fixed time; none reads the system clock.
struct FixedTime {
    std::optional<QDateTime> now;
};
std::optional<QDateTime>& fixedNow() {
    return registry().instance<FixedTime>().now;
}
} // namespace

QDateTime Clock::now() {
    if (const auto& fixed = fixedNow())
        return *fixed;
    return QDateTime::currentDateTimeUtc();
}

void Clock::setNow(const QDateTime& time) {
    fixedNow() = time.toUTC();
}

void Clock::advance(std::chrono::milliseconds by) {
    // On a running clock this also freezes it, at the current time plus `by`.
    fixedNow() = now().addMSecs(by.count());
}

void Clock::reset() {
    fixedNow().reset();
}

} // namespace tesk
