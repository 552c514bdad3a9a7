/*
 * Carries out a navigation request given as a name. The name first goes through the alias lookup,
 * then the first matching branch decides: the stack changes on the router, an action starts
 * detached, a dialog opens, or the name is tried as a link. Actions that ask first are coroutines
 * which hold their widget or router through a QPointer, because either may be destroyed before the
 * dialog is answered. Dialog texts are set through callbacks, so they can be read again when the
 * language changes.
 */
#include "app/app_navigation.h"

#include "account/user_model.h"
#include "app/route_list.h"
#include "app/router.h"
#include "connection/network_repair.h"
#include "connection/screens/network_repair_screen.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/backup_domain_page.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/link_opening.h"
#include "ui/retranslation.h"

#include <QLabel>
#include <QPointer>

namespace tesk {
namespace {

// Compared exactly and with case, so each accepted spelling has to be listed; "ToursReset" is not
// one of them.
const QStringList kToursResetNames = {QStringLiteral("toursReset"), QStringLiteral("tours-reset"),
                                      QStringLiteral("toursreset"), QStringLiteral("tourReset"),
                                      QStringLiteral("tour-reset"), QStringLiteral("tourreset")};
const QStringList kBackupDomainNames = {QStringLiteral("backupDomain"),
                                        QStringLiteral("backupdomain"),
                                        QStringLiteral("backup-domain")};

// Gives an empty text when the configuration is no object, lacks the key or holds something other
// than a string, which the notice dialog takes as nothing to show.
QString remoteText(const char* key) {
    const Json& config = appGlobals().remoteConfig;
    if (!config.is_object())
        return {};
    const auto entry = config.find(key);
    if (entry == config.end() || !entry->is_string())
        return {};
    return fromStd(entry->get<std::string>());
}

QCoro::Task<> runRepairNetworkAction(QPointer<QWidget> context) {
    const DialogResult answer = co_await showDialog(buildRepairNetworkDialog());
    // The context may have been destroyed while the dialog was open, and the repair needs it.
    if (!isConfirmed(answer) || !context)
        co_return;
    // The repair runs on its own; the confirmation's caller does not wait for it.
    detach(repairNetworkOn(context.data(), networkRepair()));
}

QCoro::Task<> runToursResetAction(QPointer<Router> router) {
    const DialogResult answer = co_await showDialog(buildToursResetDialog());
    if (!isConfirmed(answer))
        co_return;
    // Analytics take no events on this platform; the reset itself is what matters.
    co_await preferenceStoreInstance()->removePreference(keys::tours);
    // The preference is removed even when the router is gone by now; only the move to the home
    // screen is dropped.
    if (router)
        router->goNamed(QStringLiteral("home"));
}

} // namespace

// The first route in list order that has the alias wins. The result is not looked up again, so an
// alias can't lead to another alias.
AliasTarget resolveRouteAlias(const QString& name) {
    for (const ScreenRoute& route : appRoutes()) {
        for (const RouteAlias& alias : route.aliases) {
            if (alias.name == name)
                return {route.name, alias.params};
        }
    }
    return {name, std::nullopt};
}

// Has to name the same cases as the branches of navigateWithRouter: for a name added only there,
// this would still return false.
bool isNavigableName(const QString& rawName) {
    const QString name = resolveRouteAlias(rawName).name;
    return name == QLatin1String("home") || isRouteAboveHome(name) ||
           name == QLatin1String("logout") || name == QLatin1String("repairNetwork") ||
           name == QLatin1String("notice") || kToursResetNames.contains(name) ||
           kBackupDomainNames.contains(name);
}

QWidget* buildNoticeDialog() {
    MessageDialogFields fields;
    // The notices come with the configuration of the language, so they are read again too.
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("notice_contact_title"));
        // The callback can run again on the same fields, so the lines of the earlier run must go
        // first or the notices would double.
        texts.lines.clear();
        for (const char* key : {"home_popup", "shop_popup"}) {
            const QString text = remoteText(key);
            if (!text.isEmpty())
                texts.lines.push_back(text);
        }
        if (texts.lines.isEmpty())
            texts.lines.push_back(translate(QStringLiteral("no_notice")));
    });
    fields.textAlign = std::nullopt;
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    return dialog;
}

QWidget* buildToursResetDialog() {
    ConfirmDialogFields fields;
    setTranslatedTexts(fields, [](ConfirmDialogFields& texts) {
        texts.title = translate(QStringLiteral("tours_reset"));
        texts.confirmLabel = translate(QStringLiteral("reset"));
    });
    const QString messageKey = QStringLiteral("tours_reset_msg");
    // With an empty fallback an untranslated key gives an empty text, and the dialog is then built
    // without a message label.
    if (!translate(messageKey, QString()).isEmpty()) {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("toursResetMessage"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        QFont font = label->font();
        font.setPixelSize(16);
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: black;"));
        showTranslated(label,
                       [label, messageKey] { label->setText(translate(messageKey, QString())); });
        fields.content = {label};
    }
    fields.showCancel = true;
    auto* dialog = new ConfirmDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("toursResetDialog"));
    return dialog;
}

void navigateWithRouter(Router& router, const QString& rawName, QWidget* context,
                        NavigateOptions options) {
    if (!isMounted(context))
        return;
    const AliasTarget alias = resolveRouteAlias(rawName);
    const QString& name = alias.name;
    // The caller's parameters win over the alias's; the two are not merged.
    if (!options.routeParams && alias.params)
        options.routeParams = alias.params;
    // Without parameters the extra is an invalid QVariant, not an empty map.
    const QVariant extra = options.routeParams ? QVariant(*options.routeParams) : QVariant();

    if (name == QLatin1String("home")) {
        router.goNamed(name, extra);
        return;
    }
    if (isRouteAboveHome(name)) {
        // resetStack outranks replace when both are set.
        if (options.resetStack)
            router.goNamed(name, extra);
        else if (options.replace)
            router.pushReplacementNamed(name, extra);
        else
            router.pushNamed(name, extra);
        return;
    }

    if (name == QLatin1String("logout")) {
        // The sign-out is detached, so the pop below does not wait for it to finish.
        detach(userModelOf()->signOut());
        if (options.replace && router.canPop())
            router.pop();
        return;
    }
    if (name == QLatin1String("repairNetwork")) {
        detach(runRepairNetworkAction(context));
        return;
    }
    if (name == QLatin1String("notice")) {
        openDialog(buildNoticeDialog());
        return;
    }
    if (kToursResetNames.contains(name)) {
        detach(runToursResetAction(&router));
        return;
    }
    if (kBackupDomainNames.contains(name)) {
        MessageDialogFields fields;
        fields.content = QList<QWidget*>{new BackupDomainPage};
        auto* dialog = new MessageDialog(std::move(fields));
        dialog->setObjectName(QStringLiteral("backupDomainDialog"));
        openDialog(dialog);
        return;
    }

    // Only a name that matched nothing above gets here. Without openAsLink it is dropped silently,
    // with no screen change.
    if (!options.openAsLink)
        return;
    // No link context: the fallback navigates from the navigator's, so a screen that closes
    // itself right after asking (replace) still sees the route open.
    OpenLinkOptions link;
    link.eventName = QStringLiteral("launch_url_route");
    detach(openLinkOrRoute(name, std::move(link)));
    if (options.replace && router.canPop())
        router.pop();
}

} // namespace tesk
