#include "app/command_line.h"

#include "app/single_instance.h"
#include "core/package_info.h"

#include <QtGlobal>

#include <cstdio>

namespace tesk {

QStringList commandLineArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString commandLineHelp() {
    return QStringLiteral(
               "Usage: tesk [options] [link]\n"
               "\n"
               "Starts the client, or hands the link to the client already running.\n"
               "\n"
               "Options:\n"
               "  --settings FILE       overlay the build settings with the JSON map in FILE\n"
               "                        (also TESK_SETTINGS); the settings that protect stored\n"
               "                        data or sign requests are never overlaid\n"
               "  --background-refresh  refresh the configuration in the background, without\n"
               "                        a window\n"
               "  -h, --help            show this help and end\n"
               "  --version             show the version and build and end\n"
               "\n"
               "Arguments:\n"
               "  link                  a tesk: or tesk-win: link to open, at most %1 bytes\n")
        .arg(SingleInstance::kMaxLinkBytes);
}

QString versionText() {
    const PackageInfo& info = packageInfo();
#ifdef NDEBUG
    const QString kind = QStringLiteral("release");
#else
    const QString kind = QStringLiteral("debug");
#endif
    return info.appName + u' ' + info.version + QStringLiteral(" (build ") + info.buildNumber +
           QStringLiteral(", ") + kind + QStringLiteral(")\n");
}

std::optional<int> handleInformationOptions(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--settings")) {
            ++i; // its value
            continue;
        }
        QString text;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            text = commandLineHelp();
        else if (argument == QLatin1String("--version"))
            text = versionText();
        else
            continue;
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

QString missingDisplayReason(const QStringList& arguments) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        arguments.contains(QStringLiteral("-platform")))
        return {};
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    return QStringLiteral(
        "tesk needs a display to show its window, and neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
        "Start it from a desktop session, or under a virtual display: xvfb-run -a tesk\n");
#else
    Q_UNUSED(arguments);
    return {};
#endif
}

} // namespace tesk
