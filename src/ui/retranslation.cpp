#include "ui/retranslation.h"

#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/button_text.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tesk {
namespace {

// The language the views follow: Qt's own installed texts and the model whose changes are
// applied.
struct LanguageFollowing {
    std::unique_ptr<QTranslator> translator;
    QPointer<LocaleModel> followed;
    QMetaObject::Connection connection;
    // The connection's receiver: a fresh one follows nothing, and the model the one before it
    // followed stops being applied.
    QObject receiver;
};

LanguageFollowing& following() {
    return registry().instance<LanguageFollowing>();
}

// Qt's own texts (standard buttons, input context menus) in the current language; none for the
// language Qt is written in.
void installQtTranslations(const QLocale& locale) {
    auto& translator = following().translator;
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

// Watches its widget for LanguageChange and fills its texts again.
class TextFollower : public QObject {
public:
    TextFollower(QWidget* widget, std::function<void()> fill)
        : QObject(widget), widget_(widget), fill_(std::move(fill)) {
        widget->installEventFilter(this);
        fill_();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && isLanguageChange(event))
            fill_();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* widget_;
    std::function<void()> fill_;
};

} // namespace

void showTranslated(QWidget* widget, std::function<void()> fill) {
    if (widget && fill)
        new TextFollower(widget, std::move(fill));
}

void showTranslation(QLabel* label, const QString& key) {
    showTranslated(label, [label, key] { label->setText(translate(key)); });
}

void showTranslation(QAbstractButton* button, const QString& key) {
    showTranslated(button, [button, key] { button->setText(literalButtonText(translate(key))); });
}

void showFirstTranslation(QAbstractButton* button, const QStringList& keys) {
    if (!keys.isEmpty())
        showTranslated(
            button, [button, keys] { button->setText(literalButtonText(translateFirst(keys))); });
}

void followLanguage(LocaleModel* model) {
    auto& state = following();
    if (state.followed == model)
        return;
    QObject::disconnect(state.connection);
    state.followed = model;
    if (!model)
        return;
    QPointer<LocaleModel> guard(model);
    state.connection =
        QObject::connect(model, &LocaleModel::displayTextsChanged, &state.receiver, [guard] {
            if (guard)
                applyLanguage(guard.data());
        });
    applyLanguage(model);
}

bool isLanguageChange(const QEvent* event) {
    return event && event->type() == QEvent::LanguageChange;
}

} // namespace tesk
