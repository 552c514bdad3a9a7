// The local demo service: listens on 127.0.0.1 only and writes where it listens (the API's base
// address, the node's port and the file of the node's CA) as one JSON line to stdout. With
// --client-settings FILE it also writes the settings overlay that points a client at it (hubs,
// nodes and the address lookups), once it listens. Stops on SIGINT or SIGTERM.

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

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tesk-demo-service"));

    QString settingsFile;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--client-settings") && i + 1 < args.size())
            settingsFile = args[++i];
    }

    if (::pipe(signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    tesk::demo::DemoService service;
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
