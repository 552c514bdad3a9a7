#include "ui/retranslation.h"

#include "core/locale_model.h"
#include "core/localisation.h"

#include <QAbstractButton>
#include <QLabel>

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tesk {
namespace {

// Qt's own texts (standard buttons, input context menus) in the current language; none for the
// language Qt is written in.
void installQtTranslations(const QLocale& locale) {
    static std::unique_ptr<QTranslator> translator;
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    if (locale.language() == QLocale::English)
        return;
    auto next = std::make_unique<QTranslator>();
    if (next->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(next.get());
        translator = std::move(next);
    }
}

void applyLanguage(LocaleModel* model) {
    const QLocale locale = model->currentLocale();
    if (QLocale() != locale) {
        QLocale::setDefault(locale);
        installQtTranslations(locale);
    }
    if (auto* app = QCoreApplication::instance())
        QCoreApplication::postEvent(app, new QEvent(QEvent::LanguageChange));
}

// Watches its widget for LanguageChange and writes the text of its keys into it: the one key's
// translation, or the first of several keys the language knows.
template <typename Widget> class KeyedText : public QObject {
public:
    KeyedText(Widget* widget, QStringList keys)
        : QObject(widget), widget_(widget), keys_(std::move(keys)) {
        widget->installEventFilter(this);
        widget->setText(text());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && isLanguageChange(event))
            widget_->setText(text());
        return QObject::eventFilter(watched, event);
    }

private:
    QString text() const {
        return keys_.size() == 1 ? translate(keys_.front()) : translateFirst(keys_);
    }

    Widget* widget_;
    QStringList keys_;
};

} // namespace

void showTranslation(QLabel* label, const QString& key) {
    if (label)
        new KeyedText<QLabel>(label, {key});
}

void showTranslation(QAbstractButton* button, const QString& key) {
    if (button)
        new KeyedText<QAbstractButton>(button, {key});
}

void showFirstTranslation(QAbstractButton* button, const QStringList& keys) {
    if (button && !keys.isEmpty())
        new KeyedText<QAbstractButton>(button, keys);
}

void followLanguage(LocaleModel* model) {
    static QPointer<LocaleModel> followed;
    static QMetaObject::Connection connection;
    if (followed == model)
        return;
    QObject::disconnect(connection);
    followed = model;
    if (!model)
        return;
    QPointer<LocaleModel> guard(model);
    connection = QObject::connect(model, &LocaleModel::displayTextsChanged, model, [guard] {
        if (guard)
            applyLanguage(guard.data());
    });
    applyLanguage(model);
}

bool isLanguageChange(const QEvent* event) {
    return event && event->type() == QEvent::LanguageChange;
}

} // namespace tesk
