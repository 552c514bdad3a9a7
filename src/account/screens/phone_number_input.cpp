/*
 * Turns what is typed into a formatted national number plus a full international one, for the
 * country picked on a button. Each user edit runs from edited() through phoneValueOfTyped(), which
 * parses it, and applyPhoneEdit(), which decides on text, cursor and reporting; the widget then
 * carries that out. The value in fields_ is the shared state: country() looks the country up from
 * its ISO code, and both the button and the parsing depend on that. Choosing a country parses the
 * present text again under the new dial code.
 */
#include "account/screens/phone_number_input.h"

#include "account/phone_countries.h"
#include "core/async.h"
#include "core/localisation.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/form_parts.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Counted by the cursor rule: what the user typed, not the spacing between digit groups.
bool significant(QChar c) {
    return !c.isSpace() && c != u'+';
}

QString significantPart(const QString& text) {
    QString kept;
    for (QChar c : text) {
        if (significant(c))
            kept.append(c);
    }
    return kept;
}

QString countryButtonText(const PhoneCountry* country) {
    return country ? country->dialCode : QStringLiteral("+");
}

// Waits for the picker without keeping the input alive: the QPointer is empty if the input was
// destroyed meanwhile. An answer that is not a string, or no answer, leaves the country as it was.
QCoro::Task<> followCountryChoice(QPointer<PhoneNumberInput> input,
                                  Completer<DialogResult> result) {
    const DialogResult answer = co_await result;
    if (input && answer && answer->typeId() == QMetaType::QString)
        input->chooseCountry(answer->toString());
}

} // namespace

TypedPhone phoneValueOfTyped(const QString& typed, const PhoneCountry& country) {
    QString digits;
    for (QChar c : typed) {
        // isDigit() also accepts digits of other scripts, so the range check limits the number to
        // ASCII 0-9.
        if (c.isDigit() && c.unicode() < 128)
            digits.append(c);
    }
    const QString dialDigits = country.dialCode.mid(1);
    // The code is removed only after a leading "+". For "+86", typing "+86 138" leaves "138" and
    // gives "+86138", while "86138" keeps all its digits and gives "+8686138".
    if (typed.trimmed().startsWith(u'+') && digits.startsWith(dialDigits))
        digits = digits.mid(dialDigits.size());
    TypedPhone parsed;
    parsed.value.dialCode = country.dialCode;
    parsed.value.isoCode = country.isoCode;
    parsed.value.number = country.dialCode + digits;
    parsed.nationalText = formatPhoneDigitsAsTyped(digits, country.isoCode);
    return parsed;
}

PhoneEdit applyPhoneEdit(const QString& typed, std::optional<int> cursor,
                         const TypedPhone& parsed) {
    PhoneEdit edit;
    edit.value = parsed.value;
    // The text is already in its formatted shape, so the field and its cursor are left alone and
    // only the value is reported.
    if (typed == parsed.nationalText)
        return edit;
    if (QStringLiteral("+") + typed == parsed.value.number.value_or(QString())) {
        edit.value.number = parsed.value.dialCode.value_or(QString()) + typed;
        edit.report = false;
        return edit;
    }
    const QString& text = parsed.nationalText;
    edit.text = text;
    // Replacing the text would lose the cursor, so its place is found again by counting
    // characters. If "1380013" with the cursor at 4 becomes "138 0013", the fourth counted
    // character is the "0" after the space, and the cursor lands at 5.
    if (cursor) {
        const int count = int(significantPart(typed.left(*cursor)).size());
        // The place after as many typed characters in the new text, its group spaces skipped.
        int position = 0;
        for (int seen = 0; position < text.size() && seen < count; ++position) {
            if (significant(text.at(position)))
                ++seen;
        }
        const QString typedSignificant = significantPart(typed);
        // Steps back while the text before the cursor is not a beginning of what was typed, which
        // happens when parsing dropped a character. If "13a8" with the cursor at 3 becomes "138",
        // the count gives 3, but "138" does not match "13a", so the cursor ends at 2.
        while (position > 0) {
            const QString before = significantPart(text.left(position));
            if (before == typedSignificant.left(before.size()))
                break;
            --position;
        }
        edit.cursor = position;
    }
    return edit;
}

PhoneNumberInput::PhoneNumberInput(PhoneInputFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    countryButton_ = new QPushButton(this);
    countryButton_->setObjectName(QStringLiteral("countryButton"));
    countryButton_->setCursor(Qt::PointingHandCursor);
    countryButton_->setFixedHeight(48);
    countryButton_->setMinimumWidth(96);
    countryButton_->setIconSize(QSize(24, 16));
    const QColor text = formTextColour();
    // HexArgb keeps the alpha channel in the colour name; without it the border would lose its
    // transparency.
    countryButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                       "border-radius: 8px; padding: 0 10px; font-size: 16px; }")
            .arg(text.name(QColor::HexArgb),
                 QColor(text.red(), text.green(), text.blue(), 0x40).name(QColor::HexArgb)));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("phoneEdit"));
    edit_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    styleFormField(edit_);
    edit_->setPlaceholderText(fields_.placeholder);
    layout->addWidget(countryButton_);
    layout->addWidget(edit_, 1);
    connect(countryButton_, &QPushButton::clicked, this, &PhoneNumberInput::openCountrySelector);
    // textEdited is emitted for user edits but not for setText(), so the formatted text written
    // back in edited() does not trigger another round.
    connect(edit_, &QLineEdit::textEdited, this, &PhoneNumberInput::edited);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (fields_.onSubmit)
            fields_.onSubmit();
    });
    setValue(fields_.value);
}

// Null when no ISO code is set or the code is not found; callers then treat the text as a plain
// number.
const PhoneCountry* PhoneNumberInput::country() const {
    return fields_.value.isoCode ? phoneCountryOf(*fields_.value.isoCode) : nullptr;
}

void PhoneNumberInput::setValue(const PhoneNumber& value) {
    // Must come first, because country() and showCountry() read the stored value. It is kept as
    // given; the parse below serves only the displayed text.
    fields_.value = value;
    if (const PhoneCountry* shown = country()) {
        const TypedPhone parsed = phoneValueOfTyped(value.nationalPart(), *shown);
        edit_->setText(parsed.nationalText);
    } else {
        edit_->setText(value.nationalPart());
    }
    showCountry();
}

void PhoneNumberInput::setAllowedCountries(const QStringList& countries) {
    fields_.allowedCountries = countries;
}

void PhoneNumberInput::setPlaceholder(const QString& placeholder) {
    fields_.placeholder = placeholder;
    edit_->setPlaceholderText(placeholder);
}

void PhoneNumberInput::showCountry() {
    const PhoneCountry* shown = country();
    countryButton_->setText(literalButtonText(countryButtonText(shown)));
    countryButton_->setIcon(shown ? countryFlagIcon(*shown) : QIcon());
}

void PhoneNumberInput::edited(const QString& text) {
    const PhoneCountry* current = country();
    // With no country there is no dial code or format to apply, so the raw text becomes the
    // number.
    if (!current) {
        fields_.value.number = text;
        if (fields_.onChange)
            fields_.onChange(fields_.value);
        return;
    }
    const std::optional<int> cursor =
        edit_->hasFocus() ? std::optional<int>(edit_->cursorPosition()) : std::nullopt;
    const PhoneEdit edit = applyPhoneEdit(text, cursor, phoneValueOfTyped(text, *current));
    fields_.value = edit.value;
    if (edit.text) {
        // setText() moves the cursor to the end, so the computed position has to be set after it.
        edit_->setText(*edit.text);
        if (edit.cursor)
            edit_->setCursorPosition(*edit.cursor);
    }
    if (edit.report && fields_.onChange)
        fields_.onChange(fields_.value);
}

// An unknown code changes nothing. Otherwise the digits stay and the dial code is exchanged: "138"
// moved from "+86" to "+1" becomes "+1138". The change is reported even if the same country is
// chosen again.
void PhoneNumberInput::chooseCountry(const QString& isoCode) {
    const PhoneCountry* chosen = phoneCountryOf(isoCode);
    if (!chosen)
        return;
    const TypedPhone parsed = phoneValueOfTyped(edit_->text(), *chosen);
    fields_.value = parsed.value;
    edit_->setText(parsed.nationalText);
    showCountry();
    if (fields_.onChange)
        fields_.onChange(fields_.value);
}

void PhoneNumberInput::openCountrySelector() {
    auto* picker = new CountryPickerDialog(fields_.allowedCountries);
    DialogOptions options;
    options.insets = QMargins(24, 60, 24, 60);
    DialogHandle handle = openDialog(picker, options);
    // The wait runs detached, so this call returns while the dialog is still open.
    detach(followCountryChoice(this, handle.result()));
}

PhoneNumberInput* buildPhoneNumberInput(PhoneInputFields fields, QWidget* parent) {
    return new PhoneNumberInput(std::move(fields), parent);
}

} // namespace tesk
