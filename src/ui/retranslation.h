#pragma once

#include <QPointer>

#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QEvent;
class QLabel;
class QWidget;

namespace tesk {

class LocaleModel;

// Every open screen, dialog and view re-reads its texts when the language or the translations
// change. The scaffold connects it once to the locale model: each change posts Qt's own
// LanguageChange to every window, which reaches every widget; a widget that shows translated
// texts re-reads them in changeEvent. Qt's default locale and its own translations follow the
// language.
void followLanguage(LocaleModel* model);

// Whether an event asks a widget to re-read its texts.
bool isLanguageChange(const QEvent* event);

// Keeps a label's or a button's text the translation of `key`: set now and again at every change.
// A button shows the translation as it stands, "&" included (literalButtonText).
void showTranslation(QLabel* label, const QString& key);
void showTranslation(QAbstractButton* button, const QString& key);
// The same with the first of `keys` the language knows (translateFirst).
void showFirstTranslation(QAbstractButton* button, const QStringList& keys);

// Runs `fill` now and again at every change that reaches `widget`, for texts that are more than
// one key (placeholders, fallbacks, tool tips, names); it lives as long as the widget.
void showTranslated(QWidget* widget, std::function<void()> fill);

// Fills the texts of a dialog's fields now and keeps `fill` as their `retranslateTexts`, which the
// open dialog runs again at every change.
template <typename Fields, typename Fill> void setTranslatedTexts(Fields& fields, Fill fill) {
    fill(fields);
    fields.retranslateTexts = std::move(fill);
}

} // namespace tesk
