#pragma once

#include "core/asset_lookup.h"
#include "core/service_registry.h"
#include "platform/url_launcher.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace tesk::test {

// Registers a URL launcher that hands each URL to `launch` (a test records them instead of
// starting programs); none restores the desktop's handler.
inline void useUrlLauncher(std::function<bool(const QUrl&)> launch) {
    class Launcher : public platform::UrlLauncher {
    public:
        explicit Launcher(std::function<bool(const QUrl&)> launch) : launch_(std::move(launch)) {}
        bool launch(const QUrl& url) override { return launch_(url); }

    private:
        std::function<bool(const QUrl&)> launch_;
    };
    registry().replaceSingleton<platform::UrlLauncher>(
        launch ? std::make_shared<Launcher>(std::move(launch)) : nullptr);
}

// Registers an asset loader that answers with `exists` (a test sees which candidates were
// tried); none restores the build's resources.
inline void useAssetLoader(std::function<bool(const QString&)> exists) {
    class Loader : public AssetLoader {
    public:
        explicit Loader(std::function<bool(const QString&)> exists) : exists_(std::move(exists)) {}
        bool exists(const QString& assetPath) override { return exists_(assetPath); }

    private:
        std::function<bool(const QString&)> exists_;
    };
    registry().replaceSingleton<AssetLoader>(exists ? std::make_shared<Loader>(std::move(exists))
                                                    : nullptr);
}

} // namespace tesk::test
