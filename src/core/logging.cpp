#include "core/logging.h"

#include "core/clock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace tesk {
namespace {

constexpr int kBoxWidth = 120;

enum class Level { Info, Debug };

// One sink behind both loggers, so opening the second never truncates what the first wrote.
class LogSink {
public:
    explicit LogSink(const QString& path) : file_(path) {
        // Opening for writing only empties the file: each start begins a new log.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            qWarning("log: cannot open %s", qPrintable(path));
    }

    QString path() const { return file_.fileName(); }

    void write(Level level, const QString& message) {
        if (!file_.isOpen())
            return;
        file_.write(format(level, message).toUtf8());
        file_.flush();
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
};

std::unique_ptr<LogSink>& sink() {
    static std::unique_ptr<LogSink> value;
    return value;
}

} // namespace

void createLoggers(const QString& folder) {
    if (sink())
        return;
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QDir().mkpath(dir);
    sink() = std::make_unique<LogSink>(QDir(dir).filePath(QStringLiteral("logs.txt")));
}

bool loggersCreated() {
    return sink() != nullptr;
}

QString logFilePath() {
    return sink() ? sink()->path() : QString();
}

void resetLoggers() {
    sink().reset();
}

void logToFile(const QString& message) {
    if (auto& s = sink())
        s->write(Level::Info, message);
}

void logDebug(const QString& message) {
    if constexpr (!debugLogEnabled())
        return;
    if (auto& s = sink())
        s->write(Level::Debug, message);
}

} // namespace tesk
