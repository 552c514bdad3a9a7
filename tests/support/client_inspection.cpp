/*
 * Gives a client a private socket to describe its windows on, and reads that description back as
 * JSON.
 */
#include "support/client_inspection.h"

#include "app/ui_inspection.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>

namespace tesk::test {

QString inspectionSocketIn(const QTemporaryDir& folder) {
    const QString inside = folder.filePath(QStringLiteral("inspect"));
    QDir().mkpath(inside);
    // Set separately because mkpath leaves the mode to the process defaults.
    QFile::setPermissions(inside,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir(inside).filePath(QStringLiteral("ui"));
}

QProcessEnvironment withInspection(QProcessEnvironment environment, const QString& socket) {
    environment.insert(QLatin1String(kUiInspectVariable), socket);
    return environment;
}

std::optional<Json> inspectClient(const QString& socket) {
    QLocalSocket inspect;
    inspect.connectToServer(socket);
    if (!inspect.waitForConnected(500))
        return std::nullopt;
    // One line of JSON, then the client closes the connection.
    QByteArray answer;
    // Data already buffered is taken before waiting for more. The loop ends at the newline, when
    // the connection closes or after 2 s without new data; a text cut short then fails to parse
    // and gives none.
    while (!answer.endsWith('\n') &&
           (inspect.bytesAvailable() > 0 || inspect.waitForReadyRead(2000)))
        answer += inspect.readAll();
    const auto description = parseJson(answer);
    if (!description || !description->is_object())
        return std::nullopt;
    return description;
}

} // namespace tesk::test
