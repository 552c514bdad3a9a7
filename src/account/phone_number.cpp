#include "account/phone_number.h"

#include "account/phone_check.h"
#include "account/phone_countries.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <algorithm>

namespace tesk {
namespace {

std::optional<QString> textOf(const QVariantMap& params, const char* key) {
    const QVariant value = params.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

bool hasDialCode(const QString& isoCode, const QString& dialCode) {
    const PhoneCountry* country = phoneCountryOf(isoCode);
    return country && country->dialCode == dialCode;
}

// The check library, opened on first use and kept for the process; a function it lacks, or all
// of them when it cannot be opened (said once on stderr), is none.
struct PhoneCheckLibrary {
    PhoneCheckFunction check = nullptr;
    PhoneFormatFunction format = nullptr;
};

const PhoneCheckLibrary& phoneCheckLibrary() {
    static const PhoneCheckLibrary opened = [] {
        QLibrary library(QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral(TESK_PHONE_CHECK_FILE)));
        PhoneCheckLibrary functions;
        functions.check =
            reinterpret_cast<PhoneCheckFunction>(library.resolve(kPhoneCheckFunctionName));
        functions.format =
            reinterpret_cast<PhoneFormatFunction>(library.resolve(kPhoneFormatFunctionName));
        if (!functions.check || !functions.format)
            qWarning("phone numbers: cannot open the check library: %s",
                     qPrintable(library.errorString()));
        return functions;
    }();
    return opened;
}

} // namespace

QString PhoneNumber::nationalPart() const {
    QString full = number.value_or(QString());
    if (dialCode && full.startsWith(*dialCode))
        return full.mid(dialCode->size());
    return full;
}

std::optional<PhoneNumber> phoneNumberFromParams(const QVariantMap& params) {
    const QVariant phone = params.value(QStringLiteral("phone"));
    if (!phone.isValid() || phone.isNull() ||
        phone.metaType() == QMetaType::fromType<PhoneNumber>())
        return std::nullopt;
    std::optional<QString> isoCode = textOf(params, "isoCode");
    std::optional<QString> dialCode = textOf(params, "dialCode");
    QString number = phone.toString();

    if (dialCode && !dialCode->startsWith(u'+'))
        dialCode = u'+' + *dialCode;
    if (dialCode && !number.startsWith(u'+'))
        number = *dialCode + number;

    if (number.startsWith(u'+')) {
        if (!dialCode || !number.startsWith(*dialCode))
            dialCode = number.left(5);
        // Shorten the start until it is the given country's dial code, or, with no country
        // given, a known dial code (whose first country the number then belongs to). A given
        // country is matched by its own dial code rather than by the first country that has it:
        // "+1" with "CA" stays Canadian although the table names the United States first.
        while (!dialCode->isEmpty()) {
            if (isoCode && hasDialCode(*isoCode, *dialCode))
                break;
            dialCode->chop(1);
            const std::optional<QString> found = isoCodeOfDialCode(*dialCode);
            if (found && !isoCode)
                isoCode = found;
        }
        if (dialCode->isEmpty())
            dialCode.reset();
    }
    return PhoneNumber{number, dialCode, isoCode};
}

bool isValidPhoneNumberOf(const QString& number, const QString& isoCode) {
    const PhoneCheckFunction check = phoneCheckLibrary().check;
    if (!check)
        return false;
    return check(number.toUtf8().constData(), isoCode.toUpper().toUtf8().constData()) != 0;
}

QString formatPhoneDigitsAsTyped(const QString& digits, const QString& isoCode) {
    const PhoneFormatFunction format = phoneCheckLibrary().format;
    if (!format)
        return digits;
    const QByteArray region = isoCode.toUtf8();
    const auto* units = reinterpret_cast<const char16_t*>(digits.utf16());
    QByteArray text(64, '\0');
    int length =
        format(units, int(digits.size()), region.constData(), text.data(), int(text.size()));
    if (length >= text.size()) {
        text.resize(length + 1);
        length =
            format(units, int(digits.size()), region.constData(), text.data(), int(text.size()));
    }
    text.truncate(std::max(length, 0));
    return QString::fromUtf8(text);
}

} // namespace tesk
