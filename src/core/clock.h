#pragma once

#include <QDateTime>

#include <chrono>
#include <optional>

namespace tesk {

// The one source of "now" for logic, so tests can set the time.
class Clock {
public:
    static QDateTime now();
    static qint64 nowMs() { return now().toMSecsSinceEpoch(); }

    // Fixes the clock at `time` (UTC); advance() moves it on. reset() returns to real time.
    static void setNow(const QDateTime& time);
    static void advance(std::chrono::milliseconds by);
    static void reset();
};

} // namespace tesk
