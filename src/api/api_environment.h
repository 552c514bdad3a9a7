#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The API mode of hosts that speak masked TCP frames instead of HTTPS.
inline const QString& tcpModeWord() {
    static const QString word = QStringLiteral("vel");
    return word;
}

// The process-wide values of the request and host layer. A background run has its own copy
// (reset() and fill again).
struct ApiEnvironment {
    // A base address (scheme, host name, optional port), or for a TCP host a text that does not
    // begin with "http". Changed only through the host choice.
    // Set through setChosenHost, setHostChosen and setChosenIsKnown, which announce a change.
    QString chosenHost;
    bool hostChosen = false;
    bool chosenIsKnown = false;
    // Set from the remote configuration's "api_version".
    QString apiVersion = QStringLiteral("3");
    // Key to value, read from the clipboard; kept in the order the keys first came.
    Json clipboardAttribution = Json::object();
    // Host results and lists of the host layer.
    Json hostTestTable = Json::object();
    QStringList storedHosts;
    QStringList activeHosts;
    QStringList storedBackupPages;
    QStringList activeBackupPages;

    // The API mode of the chosen host, computed on first use.
    QString currentApiMode();
    // Recomputes the mode (after a host change or a new API version).
    void recomputeApiMode();

    void setChosenHost(const QString& host);
    void setHostChosen(bool chosen);
    void setChosenIsKnown(bool known);

    void reset();

private:
    std::optional<QString> currentApiMode_;
};

ApiEnvironment& apiEnvironment();

// The API version when `host` is empty or begins with "http", else the TCP mode word. Without a
// host, the chosen one.
QString apiModeForHost(std::optional<QString> host = std::nullopt);

// The administrator's custom API host (preference "host"), "" when none.
QString customApiHost();

// Announces a change of the chosen host or of whether one is chosen or known, so the page bars
// show or hide their host buttons.
class HostChoiceNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
HostChoiceNotifier& hostChoiceNotifier();

} // namespace tesk
