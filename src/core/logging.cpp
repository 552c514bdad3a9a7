#include "core/logging.h"

#include "core/clock.h"
#include "core/log_redaction.h"

#include "platform/private_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

namespace tesk {
namespace {

constexpr int kBoxWidth = 120;
// Notes kept for a log that does not exist yet; a start writes only a handful.
constexpr std::size_t kMaxEarlyNotes = 64;

using platform::kOwnerOnlyFile;
using platform::kOwnerOnlyFolder;

enum class Level { Info, Debug };

// One sink behind both loggers, so opening the second never truncates what the first wrote.
class LogSink {
public:
    explicit LogSink(const QString& path) : file_(path) {
        // Opening for writing only empties the file: each start begins a new log. A new file is
        // created for the owner alone; one left by an older build is narrowed to that.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text,
                        kOwnerOnlyFile))
            qWarning("log: cannot open %s", qPrintable(path));
        else
            file_.setPermissions(kOwnerOnlyFile);
    }

    QString path() const { return file_.fileName(); }

    void write(Level level, const QString& message) {
        if (!file_.isOpen())
            return;
        // Every line passes here, whoever wrote it: no query string, token or password lands
        // in the file.
        const QByteArray bytes = format(level, redactForLog(message)).toUtf8();
        const bool written = file_.write(bytes) == bytes.size() && file_.flush();
        // A full disk loses lines, nothing else: the client goes on, and stderr says so once
        // for each run of failures.
        if (!written && !failureTold_)
            std::fprintf(stderr, "tesk: log: cannot write %s (%s); lines are lost until it can\n",
                         qPrintable(file_.fileName()), qPrintable(file_.errorString()));
        failureTold_ = !written;
    }

private:
    static QString format(Level level, const QString& message) {
        static const QString top = QStringLiteral("┌") + QString(kBoxWidth - 1, QChar(u'─'));
        static const QString middle = QStringLiteral("├") + QString(kBoxWidth - 1, QChar(u'┄'));
        static const QString bottom = QStringLiteral("└") + QString(kBoxWidth - 1, QChar(u'─'));
        const QString levelMark =
            level == Level::Info ? QStringLiteral("[I]") : QStringLiteral("[D]");
        QString out;
        out += top + u'\n';
        out += QStringLiteral("│ ") + Clock::now().toString(Qt::ISODateWithMs) + u' ' + levelMark +
               u'\n';
        out += middle + u'\n';
        for (const QString& line : message.split(u'\n'))
            out += QStringLiteral("│ ") + line + u'\n';
        out += bottom + u'\n';
        return out;
    }

    QFile file_;
    bool failureTold_ = false;
};

std::unique_ptr<LogSink>& sink() {
    static std::unique_ptr<LogSink> value;
    return value;
}

std::vector<QString>& earlyNotes() {
    static std::vector<QString> notes;
    return notes;
}

// Without an application-support folder the log goes to a folder of the user's own in the
// temporary folder, never loose in a folder other users share.
QString fallbackFolder() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .filePath(QStringLiteral("tesk-") + user);
}

} // namespace

void createLoggers(const QString& folder, const QString& fileName) {
    if (sink())
        return;
    const QString dir = folder.isEmpty() ? fallbackFolder() : folder;
    platform::makePrivateFolders(dir);
    QFile::setPermissions(dir, kOwnerOnlyFolder);
    sink() = std::make_unique<LogSink>(QDir(dir).filePath(fileName));
    auto notes = std::move(earlyNotes());
    earlyNotes().clear();
    for (const QString& note : notes)
        logToFile(note);
}

bool loggersCreated() {
    return sink() != nullptr;
}

QString logFilePath() {
    return sink() ? sink()->path() : QString();
}

void resetLoggers() {
    sink().reset();
    earlyNotes().clear();
}

void logToFile(const QString& message) {
    if (auto& s = sink())
        s->write(Level::Info, message);
}

void logToFileWhenReady(const QString& message) {
    if (sink()) {
        logToFile(message);
        return;
    }
    if (earlyNotes().size() < kMaxEarlyNotes)
        earlyNotes().push_back(message);
}

void logDebug(const QString& message) {
    if constexpr (!debugLogEnabled())
        return;
    if (auto& s = sink())
        s->write(Level::Debug, message);
}

} // namespace tesk
