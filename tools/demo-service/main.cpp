// The local demo service: listens on 127.0.0.1 only and writes where it listens (the API's base
// address, the node's port and the file of the node's CA) as one JSON line to stdout. With
// --client-settings FILE it also writes the settings overlay that points a client at it (hubs,
// nodes and the address lookups), once it listens. Stops on SIGINT or SIGTERM; SIGUSR1 takes
// its TLS node down while the API keeps answering (a node that went away).

#include "demo_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// The signal handler only hands the signal's number to the event loop.
void onSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

const char kUsage[] =
    "usage: tesk-demo-service [--client-settings FILE] [--no-internet-test]\n"
    "\n"
    "A local stand-in for the service on 127.0.0.1 with a TLS test node. Prints where it listens\n"
    "as one JSON line, then the verification codes it sends, the session tokens it issues and\n"
    "what happens to its node.\n"
    "\n"
    "  --client-settings FILE  write the settings overlay that points a client at this service\n"
    "  --no-internet-test      leave the internet test out of the configuration\n"
    "\n"
    "Signals: SIGINT or SIGTERM stop the service; SIGUSR1 stops its node for good (the node's\n"
    "port refuses from then on) while the API keeps answering.\n";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tesk-demo-service"));

    QString settingsFile;
    bool internetTest = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--client-settings") && i + 1 < args.size()) {
            settingsFile = args[++i];
        } else if (args[i] == QLatin1String("--no-internet-test")) {
            internetTest = false;
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    if (::pipe(signalPipe) != 0)
        return 1;
    tesk::demo::DemoService service(internetTest);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&service] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) == 1 && byte == char(SIGUSR1))
            service.stopNode();
        else
            QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onSignal);

    if (!service.start()) {
        std::fprintf(stderr, "demo service: cannot listen on 127.0.0.1\n");
        return 1;
    }
    const tesk::Json address = service.address();
    const QByteArray line = QByteArray::fromStdString(address.dump()) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    if (!settingsFile.isEmpty()) {
        // Only this service: no built-in hub, channel hub or backup page is tried.
        const tesk::Json overlay = {{"hubDomains", tesk::Json::array({address["api"]})},
                                    {"channelHubDomains", tesk::Json::object()},
                                    {"backupPages", tesk::Json::array()},
                                    {"backupDomain", address["api"]},
                                    {"nodeCaFile", address["nodeCaFile"]},
                                    {"ipDetailsUrl", address["ipDetailsUrl"]},
                                    {"publicIpUrl", address["publicIpUrl"]},
                                    {"ipCountryUrl", address["ipCountryUrl"]}};
        const QByteArray text = QByteArray::fromStdString(overlay.dump(2)) + '\n';
        QSaveFile file(settingsFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            std::fprintf(stderr, "demo service: cannot write %s\n", qPrintable(settingsFile));
            return 1;
        }
    }
    return app.exec();
}
