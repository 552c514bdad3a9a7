/*
 * Answers each connection to a local socket with a JSON snapshot of the visible windows and the
 * current route. startUiInspection() sets up the server only if the environment variable names a
 * path and the path's folder passes the privacy check. For each connection
 * describeVisibleWindows() walks the top-level widgets, and describe() recurses through their
 * visible children, so the answer is built afresh from the live widgets and nothing is kept
 * between connections. A client sends no request: connecting is the request.
 */
#include "app/ui_inspection.h"

#include "ui/navigation.h"
#include "ui/ticker_text.h"
#include "ui/tile_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tesk {
namespace {

// Long texts (the privacy policy) are cut; the tests read titles and short lines.
constexpr qsizetype kTextLimit = 4000;

QJsonArray rectJson(const QRect& rect) {
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// AutoText goes through the same guess Qt offers for it, so a label shown as rich text gives its
// words without the tags. Plain and Markdown texts are returned as they were set.
QString plainOf(const QString& text, Qt::TextFormat format) {
    const bool rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// What the widget shows as text; a field that hides its input shows one '*' per character.
std::optional<QString> textOf(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // Every echo mode but Normal is masked, so a password field with "abc" typed in answers
        // "***": its length shows, its content does not.
        if (edit->echoMode() == QLineEdit::Normal)
            return edit->text();
        return QString(edit->text().size(), QLatin1Char('*'));
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return plainOf(label->text(), label->textFormat());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return text->toPlainText();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return text->toPlainText();
    if (const auto* ticker = qobject_cast<const TickerText*>(widget))
        return ticker->text();
    if (const auto* tile = qobject_cast<const TileButton*>(widget))
        return tile->label();
    // The last resort for widgets of other kinds. Without an accessible name the result is nullopt
    // and the entry has no "text" at all, unlike an empty label, whose "text" is "".
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    return std::nullopt;
}

// The part of the widget its ancestors leave on screen, in global coordinates.
QRect unclippedRect(const QWidget* widget) {
    // Intersects the widget's rectangle with that of every ancestor in turn. A widget at (0, 90)
    // of size 100 x 20 in a 100 x 100 parent at (0, 0) leaves (0, 90) with size 100 x 10. Siblings
    // lying on top are not considered here; the hit test finds those.
    QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        rect &= QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    return rect;
}

// Whether a press at the centre of what shows of the widget reaches it (or a child of it), as
// Qt's hit-testing decides for a real click.
bool receivesPressAtCentre(const QWidget* widget, const QRect& shown) {
    if (shown.isEmpty())
        return false;
    // widgetAt() gives the innermost widget at the point, so the climb through the parents lets a
    // label inside a button count for the button. With another widget on top, or none of this
    // application there, the climb ends at null.
    const QWidget* hit = QApplication::widgetAt(shown.center());
    while (hit && hit != widget)
        hit = hit->parentWidget();
    return hit == widget;
}

QJsonObject describe(const QWidget* widget) {
    const QRect shown = unclippedRect(widget);
    // "geometry" is the full rectangle even where ancestors clip it. A widget with nothing left to
    // show has "shown" as [0, 0, 0, 0] and "hitAtCentre" false.
    QJsonObject entry{
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("objectName"), widget->objectName()},
        {QStringLiteral("geometry"),
         rectJson(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()))},
        {QStringLiteral("shown"), rectJson(shown.isValid() ? shown : QRect())},
        {QStringLiteral("enabled"), widget->isEnabled()},
        {QStringLiteral("hitAtCentre"), receivesPressAtCentre(widget, shown)},
    };
    if (const auto text = textOf(widget))
        entry.insert(QStringLiteral("text"), text->left(kTextLimit));
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        entry.insert(QStringLiteral("placeholder"), edit->placeholderText());
    // Written for checkable buttons only, so a missing "checked" differs from false.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
        button && button->isCheckable())
        entry.insert(QStringLiteral("checked"), button->isChecked());
    if (!widget->toolTip().isEmpty())
        entry.insert(QStringLiteral("toolTip"), widget->toolTip());
    if (widget->hasFocus())
        entry.insert(QStringLiteral("focus"), true);
    if (const QString route = routeNameOf(widget); !route.isEmpty())
        entry.insert(QStringLiteral("route"), route);
    QJsonArray children;
    for (const QObject* child : widget->children()) {
        const auto* childWidget = qobject_cast<const QWidget*>(child);
        // Child windows such as dialogs are left out here, since describeVisibleWindows() lists
        // them as windows of their own.
        if (childWidget && !childWidget->isWindow() && childWidget->isVisible())
            children.append(describe(childWidget));
    }
    if (!children.isEmpty())
        entry.insert(QStringLiteral("children"), children);
    return entry;
}

QJsonObject routeJson() {
    QJsonObject route;
    Navigator* current = navigator();
    if (!current)
        return route;
    route.insert(QStringLiteral("path"), current->currentPath());
    route.insert(QStringLiteral("location"), current->currentLocation());
    QJsonArray stack;
    // A null screen keeps its place as an empty name, so the array stays as long as the
    // navigator's stack. Without a navigator the whole route is an empty object.
    for (QWidget* screen : current->screens())
        stack.append(screen ? routeNameOf(screen) : QString());
    route.insert(QStringLiteral("stack"), stack);
    route.insert(QStringLiteral("name"), stack.isEmpty() ? QString() : stack.last().toString());
    return route;
}

// Looks at the folder, as the socket itself need not exist yet. Mode 0700 passes; 0750 fails on
// the group's read and execute bits, and a missing folder or one of another owner fails too. Off
// Unix there is no such check.
bool folderIsPrivate(const QString& socketPath) {
#ifdef Q_OS_UNIX
    const QFileInfo folder(QFileInfo(socketPath).absolutePath());
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    return folder.isDir() && folder.ownerId() == ::getuid() && !(folder.permissions() & others);
#else
    Q_UNUSED(socketPath);
    return true;
#endif
}

} // namespace

QByteArray describeVisibleWindows() {
    QJsonArray windows;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QJsonObject entry = describe(window);
        entry.insert(QStringLiteral("title"), window->windowTitle());
        entry.insert(QStringLiteral("active"), window->isActiveWindow());
        windows.append(entry);
    }
    const QJsonObject answer{{QStringLiteral("route"), routeJson()},
                             {QStringLiteral("windows"), windows}};
    // Compact JSON has no line breaks of its own, so the newline marks the end of the answer.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

void startUiInspection(QObject* parent) {
    const QString path = qEnvironmentVariable(kUiInspectVariable);
    if (path.isEmpty())
        return;
    // Must come before removeServer() below, which deletes what stands at the path.
    if (!folderIsPrivate(path)) {
        std::fprintf(stderr,
                     "%s: the folder of %s must be this user's with mode 0700; not "
                     "listening\n",
                     kUiInspectVariable, qPrintable(path));
        return;
    }
    auto* server = new QLocalServer(parent);
    // The access option takes effect when the socket is created, so it is set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by an earlier run in the same private folder is ours to replace.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        std::fprintf(stderr, "%s: cannot listen on %s: %s\n", kUiInspectVariable, qPrintable(path),
                     qPrintable(server->errorString()));
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->write(describeVisibleWindows());
            // Closes only once the pending bytes are written, so a long description is not cut
            // off. The socket then deletes itself through the connection made above.
            socket->disconnectFromServer();
        }
    });
}

} // namespace tesk
