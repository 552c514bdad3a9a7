#pragma once

#include "ui/page_scaffold.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tesk {

class SettingsCard;

// The built-in languages, in the order the language screen shows them.
QStringList builtInLanguages();

// Switches the interface to `code`; a real change is confirmed by a snack bar in the new
// language over `context`.
void selectLanguage(QWidget* context, const QString& code);

// One card per built-in language, each named in its own words; the current one in the accent.
class LanguagesPage : public PageScaffold {
    Q_OBJECT
public:
    explicit LanguagesPage(QWidget* parent = nullptr);

    const QList<SettingsCard*>& languageCards() const { return cards_; }

private:
    void refresh();

    QList<SettingsCard*> cards_;
};

} // namespace tesk
