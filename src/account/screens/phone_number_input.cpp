#include "account/screens/phone_number_input.h"

#include "account/phone_countries.h"
#include "account/screens/form_parts.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/localisation.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <phonenumbers/asyoutypeformatter.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <memory>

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

QString formatNational(const QString& digits, const QString& isoCode) {
    using i18n::phonenumbers::AsYouTypeFormatter;
    using i18n::phonenumbers::PhoneNumberUtil;
    std::unique_ptr<AsYouTypeFormatter> formatter(
        PhoneNumberUtil::GetInstance()->GetAsYouTypeFormatter(isoCode.toStdString()));
    std::string result;
    for (QChar digit : digits)
        formatter->InputDigit(digit.unicode(), &result);
    return QString::fromStdString(result);
}

QIcon flagIcon(const PhoneCountry& country) {
    if (country.flag.isEmpty())
        return {};
    return QIcon(u':' + country.flag);
}

QString countryButtonText(const PhoneCountry* country) {
    return country ? country->dialCode : QStringLiteral("+");
}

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
        if (c.isDigit() && c.unicode() < 128)
            digits.append(c);
    }
    const QString dialDigits = country.dialCode.mid(1);
    if (typed.trimmed().startsWith(u'+') && digits.startsWith(dialDigits))
        digits = digits.mid(dialDigits.size());
    TypedPhone parsed;
    parsed.value.dialCode = country.dialCode;
    parsed.value.isoCode = country.isoCode;
    parsed.value.number = country.dialCode + digits;
    parsed.nationalText = formatNational(digits, country.isoCode);
    return parsed;
}

PhoneEdit applyPhoneEdit(const QString& typed, std::optional<int> cursor,
                         const TypedPhone& parsed) {
    PhoneEdit edit;
    edit.value = parsed.value;
    if (typed == parsed.nationalText)
        return edit;
    if (QStringLiteral("+") + typed == parsed.value.number.value_or(QString())) {
        edit.value.number = parsed.value.dialCode.value_or(QString()) + typed;
        edit.report = false;
        return edit;
    }
    const QString& text = parsed.nationalText;
    edit.text = text;
    if (cursor) {
        const int count = int(significantPart(typed.left(*cursor)).size());
        // The place after as many typed characters in the new text, its group spaces skipped.
        int position = 0;
        for (int seen = 0; position < text.size() && seen < count; ++position) {
            if (significant(text.at(position)))
                ++seen;
        }
        const QString typedSignificant = significantPart(typed);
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
    connect(edit_, &QLineEdit::textEdited, this, &PhoneNumberInput::edited);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (fields_.onSubmit)
            fields_.onSubmit();
    });
    setValue(fields_.value);
}

const PhoneCountry* PhoneNumberInput::country() const {
    return fields_.value.isoCode ? phoneCountryOf(*fields_.value.isoCode) : nullptr;
}

void PhoneNumberInput::setValue(const PhoneNumber& value) {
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
    countryButton_->setIcon(shown ? flagIcon(*shown) : QIcon());
}

void PhoneNumberInput::edited(const QString& text) {
    const PhoneCountry* current = country();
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
        edit_->setText(*edit.text);
        if (edit.cursor)
            edit_->setCursorPosition(*edit.cursor);
    }
    if (edit.report && fields_.onChange)
        fields_.onChange(fields_.value);
}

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
    detach(followCountryChoice(this, handle.result()));
}

CountryPickerDialog::CountryPickerDialog(const QStringList& allowedCountries, QWidget* parent,
                                         CountryPickerLook look)
    : QWidget(parent), allowed_(allowedCountries), look_(std::move(look)) {
    setObjectName(QStringLiteral("countryPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("countrySearch"));
    search_->setFixedHeight(44);
    if (look_.bottomSheet) {
        search_->addAction(materialIcon(icons::kSearch, 22, QColor(0x8C, 0x98, 0xA8)),
                           QLineEdit::LeadingPosition);
        search_->setStyleSheet(QStringLiteral(
            "QLineEdit { background: white; color: black; font-size: 18px; padding: 0 8px;"
            " border: 1px solid rgba(140, 152, 168, 0.2); border-radius: 4px; }"));
    } else {
        search_->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; "
                                              "border: 1px solid #33000000; border-radius: 8px; "
                                              "padding: 0 10px; font-size: 15px; }"));
    }
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("countryList"));
    list_->setIconSize(QSize(30, 20));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral(
        "QListWidget { background: transparent; color: black; border: none; font-size: 15px; }"
        "QListWidget::item { padding: 8px 4px; border-bottom: 1px solid #14000000; }"
        "QListWidget::item:selected { background: #14000000; color: black; }"
        "QScrollBar:vertical { width: 4px; background: transparent; }"
        "QScrollBar::handle:vertical { background: #809E9E9E; border-radius: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    layout->addWidget(search_);
    layout->addWidget(list_, 1);
    showTranslated(this, [this] {
        search_->setPlaceholderText(translate(look_.searchKey));
        fill();
    });
    connect(search_, &QLineEdit::textChanged, this, &CountryPickerDialog::fill);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        closeDialogOf(this, item->data(Qt::UserRole).toString());
    });
}

QStringList CountryPickerDialog::listedCodes() const {
    QStringList codes;
    for (int row = 0; row < list_->count(); ++row)
        codes.append(list_->item(row)->data(Qt::UserRole).toString());
    return codes;
}

void CountryPickerDialog::fill() {
    const QString language = appGlobals().currentLanguage;
    const QStringList priority = countryPriority(allowed_);
    std::vector<const PhoneCountry*> offered;
    for (const PhoneCountry& country : phoneCountries()) {
        if (allowed_.isEmpty() || allowed_.contains(country.isoCode))
            offered.push_back(&country);
    }
    std::stable_sort(offered.begin(), offered.end(),
                     [&](const PhoneCountry* a, const PhoneCountry* b) {
                         return compareCountriesByPriority(*a, *b, priority, language) < 0;
                     });
    const QString query = search_->text().trimmed();
    list_->clear();
    for (const PhoneCountry* country : offered) {
        const QString name = country->name(language);
        if (!query.isEmpty() && !name.contains(query, Qt::CaseInsensitive) &&
            !country->dialCode.contains(query) &&
            !country->isoCode.contains(query, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(
            flagIcon(*country),
            look_.dialCodes ? name + QStringLiteral("   ") + country->dialCode : name);
        item->setData(Qt::UserRole, country->isoCode);
        list_->addItem(item);
    }
}

void CountryPickerDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // A sheet stands on the window's lower edge: rounded at the top only.
    if (look_.bottomSheet)
        card.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    else
        card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, Qt::white);
}

PhoneNumberInput* buildPhoneNumberInput(PhoneInputFields fields, QWidget* parent) {
    return new PhoneNumberInput(std::move(fields), parent);
}

} // namespace tesk
