/*
 * Builds a searchable list of countries and answers the ISO code of the clicked row. The
 * constructor sets up the field and the list but adds no rows itself; fill() does that, again from
 * the country table whenever the language or the search text changes. A row carries its ISO code
 * as item data, which the click handler and listedCodes() read back, so the visible text can
 * change without touching the answer.
 */
#include "ui/country_picker.h"

#include "account/phone_countries.h"
#include "core/app_globals.h"
#include "core/localisation.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tesk {

QIcon countryFlagIcon(const PhoneCountry& country) {
    if (country.flag.isEmpty())
        return {};
    // The colon makes the flag's path a Qt resource path: "/flags/de.png" becomes
    // ":/flags/de.png".
    return QIcon(u':' + country.flag);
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
    // The rows are filled along with the placeholder because the names and their order depend on
    // the language as well.
    showTranslated(this, [this] {
        search_->setPlaceholderText(translate(look_.searchKey));
        fill();
    });
    connect(search_, &QLineEdit::textChanged, this, &CountryPickerDialog::fill);
    // closeDialogOf finds the open dialog that holds this widget; outside one, a click changes
    // nothing.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        closeDialogOf(this, item->data(Qt::UserRole).toString());
    });
}

// Read from the rows rather than the table, so the codes follow the current search and sort order.
QStringList CountryPickerDialog::listedCodes() const {
    QStringList codes;
    for (int row = 0; row < list_->count(); ++row)
        codes.append(list_->item(row)->data(Qt::UserRole).toString());
    return codes;
}

// Rebuilds the rows from nothing: first the allowed countries, then their order, then the search.
void CountryPickerDialog::fill() {
    const QString language = appGlobals().currentLanguage;
    const QStringList priority = countryPriority(allowed_);
    std::vector<const PhoneCountry*> offered;
    for (const PhoneCountry& country : phoneCountries()) {
        if (allowed_.isEmpty() || allowed_.contains(country.isoCode))
            offered.push_back(&country);
    }
    // Stable, so countries that compare as equal keep the order of the table.
    std::stable_sort(offered.begin(), offered.end(),
                     [&](const PhoneCountry* a, const PhoneCountry* b) {
                         return compareCountriesByPriority(*a, *b, priority, language) < 0;
                     });
    const QString query = search_->text().trimmed();
    list_->clear();
    for (const PhoneCountry* country : offered) {
        const QString name = country->name(language);
        // A row stays if the query is empty or part of its name, dial code or ISO code. In
        // English, "de" keeps Germany by its code DE and Sweden by its name; "49" can match only
        // through the dial code.
        if (!query.isEmpty() && !name.contains(query, Qt::CaseInsensitive) &&
            !country->dialCode.contains(query) &&
            !country->isoCode.contains(query, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(
            countryFlagIcon(*country),
            look_.dialCodes ? name + QStringLiteral("   ") + country->dialCode : name);
        // The click handler and listedCodes() depend on this role; a row without it would answer
        // an empty code.
        item->setData(Qt::UserRole, country->isoCode);
        list_->addItem(item);
    }
}

void CountryPickerDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sheet's card reaches 20 pixels below the widget, as far as its corner radius, so the
    // lower curves are clipped away: in a widget 520 high the card ends at 540 and its lower
    // curves begin at 520.
    QPainterPath card;
    // A sheet stands on the window's lower edge: rounded at the top only.
    if (look_.bottomSheet)
        card.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    else
        card.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(card, Qt::white);
}

} // namespace tesk
