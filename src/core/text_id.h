#pragma once

#include <QString>

namespace tesk {

// A stable non-negative number below `modulus` for a text (the identifier of a notification
// whose id is no integer): the decimal codes of its UTF-16 units are strung together and summed
// in runs of twelve or more digits, each run cut to 43 bits and the sum to 51 bits.
qint64 textToId(const QString& text, qint64 modulus);

// The modulus notifications use: 2^31.
inline constexpr qint64 kNotificationIdModulus = qint64(1) << 31;

} // namespace tesk
