#include "platform/url_schemes.h"

#include "platform/private_folders.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <QCoroProcess>

#include <stdexcept>

namespace tesk::platform {
namespace {

constexpr auto kEntryName = "tesk-url-handler.desktop";

// Every scheme registered so far goes into one entry, so the second registration keeps the
// first.
QStringList& registeredSchemes() {
    static QStringList schemes;
    return schemes;
}

QStringList schemesInEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList schemes;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.startsWith(QLatin1String("MimeType=")))
            continue;
        for (const QString& type : line.mid(9).split(u';', Qt::SkipEmptyParts)) {
            if (type.startsWith(QLatin1String("x-scheme-handler/")))
                schemes.push_back(type.mid(17));
        }
    }
    return schemes;
}

bool fileHolds(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}

} // namespace

bool namesDefaultHandler(const QString& mimeApps, const QString& scheme, const QString& entry) {
    const QString type = QStringLiteral("x-scheme-handler/") + scheme + u'=';
    bool defaults = false;
    for (const QString& raw : mimeApps.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            defaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        if (defaults && line.startsWith(type))
            return line.mid(type.size()).split(u';').value(0).trimmed() == entry;
    }
    return false;
}

QString quoteExecArgument(const QString& argument) {
    // Desktop entry quoting: inside double quotes, ", `, $ and \ take a backslash.
    QString quoted;
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // A literal % must be doubled so it is not taken as a field code.
    quoted.replace(u'%', QLatin1String("%%"));
    return u'"' + quoted + u'"';
}

QString desktopEntryText(const QStringList& schemes, const QString& executablePath) {
    QString mimeTypes;
    for (const QString& scheme : schemes)
        mimeTypes += QStringLiteral("x-scheme-handler/") + scheme + u';';
    // The Exec value is itself a string value of the entry, so backslashes are doubled once
    // more at that level.
    QString exec = quoteExecArgument(executablePath);
    exec.replace(u'\\', QLatin1String("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tesk\n"
                          "NoDisplay=true\n"
                          "Exec=") +
           exec + QStringLiteral(" %u\nMimeType=") + mimeTypes + u'\n';
}

QString desktopEntryPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QLatin1String(kEntryName));
}

QCoro::Task<> registerUrlScheme(QString scheme, QString executablePath) {
    const QString path = desktopEntryPath();
    if (path.isEmpty())
        throw std::runtime_error("no applications folder");
    // A folder the client makes is its owner's alone; one that exists keeps its mode.
    makePrivateFolders(QFileInfo(path).absolutePath());

    QStringList& schemes = registeredSchemes();
    for (const QString& known : schemesInEntry(path)) {
        if (!schemes.contains(known))
            schemes.push_back(known);
    }
    if (!schemes.contains(scheme))
        schemes.push_back(scheme);

    // Rewritten only when its text changed: an unchanged entry costs a read, not a sync to disk.
    const QByteArray text = desktopEntryText(schemes, executablePath).toUtf8();
    const bool unchanged = fileHolds(path, text);
    // Read by the user's own desktop only, like every file the client writes.
    if (unchanged) {
        if ((QFile::permissions(path) & ~kOwnerOnlyFile) != QFileDevice::Permissions())
            QFile::setPermissions(path, kOwnerOnlyFile);
    } else {
        const QString failure = replaceWholeFile(path, text);
        if (!failure.isEmpty())
            throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                     failure.toStdString());
    }

    // Nothing to ask the desktop when the entry stands and is the scheme's default already.
    if (unchanged) {
        QFile mimeApps(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                           .filePath(QStringLiteral("mimeapps.list")));
        if (mimeApps.open(QIODevice::ReadOnly | QIODevice::Text) &&
            namesDefaultHandler(QString::fromUtf8(mimeApps.readAll()), scheme,
                                QLatin1String(kEntryName)))
            co_return;
    }
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        co_return;
    QProcess process;
    // Arguments go as a list: nothing in them is read by a shell.
    process.start(xdgMime, {QStringLiteral("default"), QLatin1String(kEntryName),
                            QStringLiteral("x-scheme-handler/") + scheme});
    co_await qCoro(process).waitForFinished(std::chrono::milliseconds(4000));
    if (process.state() != QProcess::NotRunning)
        process.kill();
}

} // namespace tesk::platform
