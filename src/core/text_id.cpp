/*
 * Folds a text of any length into a number that depends only on its UTF-16 units and the modulus.
 */
#include "core/text_id.h"

namespace tesk {
namespace {

constexpr qint64 kRunMask = 0x7FFFFFFFFFF;   // 43 bits
constexpr qint64 kSumMask = 0x7FFFFFFFFFFFF; // 51 bits
constexpr qsizetype kRunDigits = 11;

} // namespace

qint64 textToId(const QString& text, qint64 modulus) {
    QString digits;
    qint64 sum = 0;
    const auto addRun = [&] {
        // At most 11 + 5 digits: fits in 64 bits.
        sum = (sum + (digits.toLongLong() & kRunMask)) & kSumMask;
        digits.clear();
    };
    for (const QChar unit : text) {
        digits += QString::number(unit.unicode());
        if (digits.size() > kRunDigits)
            addRun();
    }
    // The short tail counts too: "ab" leaves "9798", so its sum is 9798.
    if (!digits.isEmpty())
        addRun();
    // Without a positive modulus the sum is returned unreduced.
    if (modulus <= 0)
        return sum;
    return ((sum % modulus) + modulus) % modulus;
}

} // namespace tesk
