#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

// App-wide values. Lazy ones are computed on first read unless assigned first.
class AppGlobals {
public:
    QString appVersion();
    QString buildNumber();
    QString bundleId();
    QString appName();

    QString currentLanguage = QStringLiteral("en");
    QString osVersionText();
    void setOsVersionText(QString text) { osVersionText_ = std::move(text); }

    // The app identity word: preference "app" when present, else "tesk".
    QString appWord();
    void setAppWord(QString word) { appWord_ = std::move(word); }

    QString startSource = QStringLiteral("tesk");
    QString appChannel();
    QString backgroundPortName();
    QString executableDirectory();
    std::optional<QString> supportDirectory;
    bool storeEdition();
    // This process is a background run (no screen, no refresh timer).
    bool backgroundRun = false;

    // The remote configuration map and the update information.
    Json remoteConfig = Json::object();
    Json updateInfo = Json::object();

private:
    std::optional<QString> osVersionText_;
    std::optional<QString> appWord_;
};

AppGlobals& appGlobals();

// Whether the store channel table gives `channel` for `bundleId`.
bool isStoreEdition(const QString& bundleId, const QString& channel);

} // namespace tesk
