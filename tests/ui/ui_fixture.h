#pragma once

#include "core/app_globals.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"

#include <QApplication>
#include <QCoroTask>
#include <QTest>
#include <QWidget>

#include <memory>

namespace tesk::test {

// A bare root view: a window of the client's size with the dialog overlay on top, made the
// navigator's context so that dialogs and views find it.
struct UiRoot {
    std::unique_ptr<QWidget> root;
    DialogHost* host = nullptr;

    UiRoot() : root(std::make_unique<QWidget>()) {
        root->setObjectName(QStringLiteral("testRoot"));
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyAppTheme(*app, currentAppTheme());
        root->resize(420, 720);
        host = new DialogHost(root.get());
        setDialogHost(host);
        setNavigatorContext(root.get());
        root->show();
    }
    ~UiRoot() {
        host->closeAll();
        setDialogHost(nullptr);
        setNavigatorContext(nullptr);
    }
};

// Switches the brand by its app identity word.
inline void useBrand(const QString& word) {
    appGlobals().setAppWord(word);
    refreshBrandTheme();
}

// The rows of a render test over both brands: a "brand" column of identity words.
inline void addBrandRows() {
    QTest::addColumn<QString>("brand");
    QTest::newRow("second brand") << QStringLiteral("tesk");
    QTest::newRow("product brand") << QStringLiteral("velmora");
}

// Fills a widget with the current brand's page colour, for shots of views shown on the page.
inline void fillWithBrandBackground(QWidget& widget) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, currentBrandTheme().backgroundColour());
    widget.setPalette(palette);
}

// The top dialog when it is a MessageDialog named `name`.
inline MessageDialog* topDialogNamed(const char* name) {
    DialogHost* host = dialogHost();
    if (!host || host->openCount() == 0)
        return nullptr;
    auto* dialog = qobject_cast<MessageDialog*>(host->top().dialog());
    return dialog && dialog->objectName() == QLatin1String(name) ? dialog : nullptr;
}

// True once `dialog` is shown and its entrance has ended: the host fades a dialog in under an
// opacity effect and drops the effect at the end, its layout done by then.
inline bool dialogEntered(const QWidget* dialog) {
    return dialog && dialog->isVisible() && !dialog->graphicsEffect();
}

// The same for the top dialog of the process's host; false when none is open.
inline bool topDialogEntered() {
    DialogHost* host = dialogHost();
    return host && host->openCount() > 0 && dialogEntered(host->top().dialog());
}

inline QCoro::Task<DialogResult> answerOf(Completer<DialogResult> result) {
    co_return co_await result;
}

} // namespace tesk::test
