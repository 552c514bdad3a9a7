#pragma once

#include <QPointer>

#include <QString>
#include <QStringList>

class QAbstractButton;
class QEvent;
class QLabel;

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
void showTranslation(QLabel* label, const QString& key);
void showTranslation(QAbstractButton* button, const QString& key);
// The same with the first of `keys` the language knows (translateFirst).
void showFirstTranslation(QAbstractButton* button, const QStringList& keys);

} // namespace tesk
