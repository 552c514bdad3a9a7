#pragma once

#include <QString>

namespace tesk {

// A byte count in B to YB, base 1024, rounded to a whole number ("1 MB", "1024 B").
QString formatByteSize(double bytes);

} // namespace tesk
