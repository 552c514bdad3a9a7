#include "core/clock.h"

namespace tesk {
namespace {
std::optional<QDateTime>& fixedNow() {
    static std::optional<QDateTime> value;
    return value;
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
    fixedNow() = now().addMSecs(by.count());
}

void Clock::reset() {
    fixedNow().reset();
}

} // namespace tesk
