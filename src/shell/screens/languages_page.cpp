/*
 * Builds one card per built-in language and switches the interface when a card is tapped. The
 * constructor creates the cards once and keeps them in cards_; refresh() then only rewrites titles
 * and colours, so it can run repeatedly without rebuilding anything. Each card carries its
 * language code as a property, which refresh() reads back to know what the card stands for.
 */
#include "shell/screens/languages_page.h"

#include "core/async.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "shell/screens/settings_layout.h"
#include "ui/brand_theme.h"
#include "ui/retranslation.h"
#include "ui/settings_card.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tesk {

QStringList builtInLanguages() {
    return {QStringLiteral("en"), QStringLiteral("zh_hans")};
}

void selectLanguage(QWidget* context, const QString& code) {
    // The callback can run after the page has closed, so it holds a guarded pointer and shows
    // nothing once the widget is gone.
    QPointer<QWidget> where(context);
    localeModelOf()->setLanguage(code, [where](const QString& chosen) {
        if (!where)
            return;
        // The language code doubles as the translation key of the language's name, so
        // translate(chosen) fills the "lang" placeholder.
        showSnackBar(where, translate(QStringLiteral("language_set"), std::nullopt,
                                      {{QStringLiteral("lang"), translate(chosen)}}));
    });
    // Logged outside the callback, so a tap counts even when the callback does not run.
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(QStringLiteral("language_select"), Json{{"type", toStd(code)}}));
}

LanguagesPage::LanguagesPage(QWidget* parent)
    : PageScaffold(settingsPageFields("languages_title"), parent) {
    setObjectName(QStringLiteral("languagesPage"));
    QVBoxLayout* layout = buildSettingsColumn(this);
    QWidget* column = layout->parentWidget();
    for (const QString& code : builtInLanguages()) {
        auto* card = new SettingsCard(column);
        card->setObjectName(QStringLiteral("language_") + code);
        card->setProperty("languageCode", code);
        card->setTappable(true, false);
        connect(card, &SettingsCard::tapped, this, [this, code] { selectLanguage(this, code); });
        cards_.append(card);
        layout->addWidget(card);
    }
    layout->addStretch(1);
    showTranslated(this, [this] { refresh(); });
}

void LanguagesPage::refresh() {
    const QString current = localeModelOf()->languageCode();
    const QColor plain =
        currentBrandTheme().isSecondBrand() ? QColor(Qt::black) : QColor(Qt::white);
    for (SettingsCard* card : cards_) {
        const QString code = card->property("languageCode").toString();
        // Each language is named in its own words.
        card->setTitle(translate(code, std::nullopt, {}, nullptr, code));
        // With "en" current, the "en" card gets the accent and "zh_hans" the plain colour.
        const QColor colour = code == current ? currentBrandTheme().accent() : plain;
        card->titleLabel()->setStyleSheet(
            QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(colour.name()));
    }
}

} // namespace tesk
