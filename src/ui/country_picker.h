#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;

namespace tesk {

struct PhoneCountry;

// The country's flag picture; empty when it has none.
QIcon countryFlagIcon(const PhoneCountry& country);

// How a country picker shows itself: the phone input's dialog lists dial codes; the country
// screen's bottom sheet lists names only, under a search field with its icon.
struct CountryPickerLook {
    bool dialCodes = true;
    QString searchKey = QStringLiteral("country_dial_code_search");
    bool bottomSheet = false;
};

// The selector's dialog: a search field and the allowed countries (none: every country) in the
// selector's order; answers the chosen ISO code.
class CountryPickerDialog : public QWidget {
    Q_OBJECT
public:
    explicit CountryPickerDialog(const QStringList& allowedCountries, QWidget* parent = nullptr,
                                 CountryPickerLook look = {});

    QLineEdit* searchField() const { return search_; }
    QListWidget* countryList() const { return list_; }
    // The ISO codes listed now, in order.
    QStringList listedCodes() const;

    QSize sizeHint() const override { return {340, 520}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fill();

    QStringList allowed_;
    CountryPickerLook look_;
    QLineEdit* search_;
    QListWidget* list_;
};

} // namespace tesk
