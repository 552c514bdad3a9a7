/*
 * Reads the command line before any Qt application object exists and decides whether the start may
 * go on. Separate scans walk the same argument list: one answers the options that only print, one
 * finds the first option that is not understood, and one looks up a single Qt option for the
 * display check. The scans that judge arguments step over the value of an option such as
 * --settings, so that a value is not taken for an option itself. Results are an exit code or a
 * text, where none or an empty text means the start goes on.
 */
#include "app/command_line.h"

#include "app/single_instance.h"
#include "core/package_info.h"
#include "platform/display_server.h"

#include <QtGlobal>

#include <cstdio>

namespace tesk {
namespace {

// The options Qt takes itself (the GUI and widget applications and the X11 platform), with one
// dash or two: a desktop may start the client with "-session", a user with "-platform".
const QStringList& qtOptionsWithValue() {
    // Names stand without dashes, because the scans strip one or two before comparing. A Qt option
    // missing from this list and from the flags below is refused as unknown, and one listed in the
    // wrong place makes commandLineError skip too much or too little.
    static const QStringList names = {QStringLiteral("platform"),
                                      QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),
                                      QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("qwindowicon"),
                                      QStringLiteral("icon"),
                                      QStringLiteral("qwindowtitle"),
                                      QStringLiteral("title"),
                                      QStringLiteral("display"),
                                      QStringLiteral("name"),
                                      QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),
                                      QStringLiteral("session"),
                                      QStringLiteral("qmljsdebugger"),
                                      QStringLiteral("visual"),
                                      QStringLiteral("ncols"),
                                      QStringLiteral("cmap"),
                                      QStringLiteral("im")};
    return names;
}

const QStringList& qtFlagOptions() {
    static const QStringList names = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                      QStringLiteral("sync"),    QStringLiteral("testability")};
    return names;
}

// The value of a Qt option ("-platform x", "--platform x", "-platform=x"); none when absent.
std::optional<QString> qtOptionValue(const QStringList& arguments, const QString& name) {
    // The first match wins. A bare name as the last argument has no value and counts as absent.
    // The "=" is part of the prefix compared, so "platformtheme=x" does not match the name
    // "platform".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(u'-'))
            continue;
        const QString bare = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (bare == name && i + 1 < arguments.size())
            return arguments[i + 1];
        if (bare.startsWith(name + u'='))
            return bare.mid(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

QStringList commandLineArguments(int argc, char** argv) {
    QStringList arguments;
    // The bytes are read in the encoding of the user's locale. Index 0 is the program itself,
    // which is why the scans start at 1.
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
    // The kind depends on whether assertions are compiled out. A finished line looks like "Name
    // 1.2 (build 7, release)".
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
            // In "--settings --help" the second word is therefore a file name and no help is
            // printed.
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
        // Converted back to the locale's encoding for the terminal. The first printing option ends
        // the scan, so "--help --version" prints only the help.
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

QString commandLineError(const QStringList& arguments) {
    const QStringList own = {QStringLiteral("--background-refresh"), QStringLiteral("--help"),
                             QStringLiteral("-h"), QStringLiteral("--version")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Anything else is the link.
        if (!argument.startsWith(u'-') || own.contains(argument) ||
            argument.startsWith(QLatin1String("--settings=")))
            continue;
        if (argument == QLatin1String("--settings")) {
            // The index moves onto the value inside the test: as the last argument, --settings has
            // none and is an error, otherwise the value is stepped over whatever it looks like.
            if (++i >= arguments.size())
                return QStringLiteral("--settings needs a file");
            continue;
        }
        // Reduces the spellings to one name: "--platform=xcb" becomes "platform=xcb" and then
        // "platform", and "-platform" gives the same.
        const QString bare = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const QString name = bare.section(u'=', 0, 0);
        if (qtFlagOptions().contains(name))
            continue;
        if (qtOptionsWithValue().contains(name)) {
            // Only the form without "=" uses up the next argument, so in "-title -x" the "-x" is a
            // title and not an unknown option. When nothing follows, the loop simply ends and no
            // error is given.
            if (!bare.contains(u'='))
                ++i; // its value
            continue;
        }
        // Only the first unknown option is reported, in the spelling the user gave.
        return QStringLiteral("unknown option ") + argument;
    }
    return {};
}

std::optional<int> refuseWrongCommandLine(const QStringList& arguments) {
    const QString error = commandLineError(arguments);
    if (error.isEmpty())
        return std::nullopt;
    // The usage follows the error after an empty line. It goes to stderr, so a caller reading
    // stdout gets nothing mixed into it.
    const QByteArray bytes =
        (QStringLiteral("tesk: ") + error + QStringLiteral("\n\n") + commandLineHelp())
            .toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    return kExitUsage;
}

QString missingDisplayReason(const QStringList& arguments) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString hint = QStringLiteral(
        "Start it from a desktop session, or under a virtual display: xvfb-run -a tesk\n");
    const std::optional<QString> platformOption =
        qtOptionValue(arguments, QStringLiteral("platform"));
    // The option on the command line wins over the environment variable. Only the part before the
    // first colon names the platform, so "xcb:key=value" still counts as xcb.
    const QString platform = platformOption.value_or(qEnvironmentVariable("QT_QPA_PLATFORM"));
    const bool xcbNamed = platform.section(u':', 0, 0) == QLatin1String("xcb");
    // Another platform named (offscreen, wayland, a list) is Qt's to find.
    if (!platform.isEmpty() && !xcbNamed)
        return {};
    if (!xcbNamed && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    // A -display option wins over DISPLAY, as it does for the platform. With xcb named, this point
    // is reached even in a Wayland session, because xcb needs an X server all the same.
    const QString display = qtOptionValue(arguments, QStringLiteral("display"))
                                .value_or(qEnvironmentVariable("DISPLAY"));
    if (display.isEmpty()) {
        return QStringLiteral("tesk needs a display to show its window, and neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set.\n") +
               hint;
    }
    // Qt would abort with a message of its own when no X server is there.
    if (platform::xDisplayAnswers(display))
        return {};
    return QStringLiteral("tesk needs a display to show its window, and no X server answers at "
                          "DISPLAY=") +
           display + QStringLiteral(".\n") + hint;
#else
    // On other systems the display is not checked and the start goes on.
    Q_UNUSED(arguments);
    return {};
#endif
}

} // namespace tesk
