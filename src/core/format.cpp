#include "core/format.h"

#include <cmath>

namespace tesk {

QString formatByteSize(double bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    constexpr int lastUnit = int(std::size(units)) - 1;
    // Counting whole powers avoids the floating-point logarithm, which puts 1048576 at
    // 1023.99... KB.
    int index = 0;
    double scale = 1;
    while (index < lastUnit && bytes >= scale * 1024) {
        scale *= 1024;
        ++index;
    }
    const double value = std::round(bytes / scale);
    return QString::number(qint64(value)) + u' ' + QLatin1String(units[index]);
}

} // namespace tesk
