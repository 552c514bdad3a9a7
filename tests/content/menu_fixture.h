#pragma once

#include "account/user_model.h"
#include "content/remote_menus.h"
#include "core/app_globals.h"
#include "core/completer.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"

#include "support/await_task.h"
#include "support/process_state.h"

#include <QSet>
#include <QStringList>

#include <memory>

namespace tesk::test {

// A host whose routes and links are listed by the test; a link holding "slow" (every link, with
// `holdEveryLink`) waits for `releaseSlowLinks` before it answers.
struct ListedMenuHost : MenuHost {
    bool secondBrand = false;
    bool holdEveryLink = false;
    QSet<QString> routes = {QStringLiteral("account"), QStringLiteral("faq"),
                            QStringLiteral("contact"), QStringLiteral("notice"),
                            QStringLiteral("home")};
    QStringList links = {QStringLiteral("https://www.tesk.invalid/chat")};
    Completer<> releaseSlowLinks;

    bool usesSecondBrand() const override { return secondBrand; }
    bool opensRoute(const QString& name) const override { return routes.contains(name); }
    QCoro::Task<bool> canOpenLink(QString link) override {
        if (holdEveryLink || link.contains(QLatin1String("slow"))) {
            Completer<> release = releaseSlowLinks;
            co_await release;
        }
        co_return links.contains(link) || link.startsWith(QLatin1String("https://slow"));
    }
};

// Fresh process values, a user model, and the configuration map the menus read.
struct MenuScope {
    MenuScope() {
        resetProcessState();
        installUserModel(std::make_shared<UserModel>());
    }
    ~MenuScope() {
        installUserModel(nullptr);
        resetProcessState();
    }

    // Sets configuration entries as the configuration layer keeps them (texts).
    static void configure(const Json& entries) {
        Json& config = appGlobals().remoteConfig;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            config[it.key()] = normaliseConfigMap(Json{{it.key(), it.value()}})[it.key()];
    }
};

// The routes of a list of entries.
inline QStringList routesOf(const std::vector<MenuEntry>& entries) {
    QStringList routes;
    for (const MenuEntry& entry : entries)
        routes << entry.route;
    return routes;
}

} // namespace tesk::test
