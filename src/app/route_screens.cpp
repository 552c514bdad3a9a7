#include "app/route_screens.h"

#include "account/user_tier.h"
#include "app/app_router.h"
#include "content/menu_entry.h"
#include "core/asset_lookup.h"
#include "core/flags.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/async_asset_image.h"
#include "ui/button_style.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/splash_view.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {
namespace {

QHash<QString, RouteScreenFactory>& factories() {
    static QHash<QString, RouteScreenFactory> registered;
    return registered;
}

bool isMapValue(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariantMap toMap(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

bool present(const QVariant& value) {
    return value.isValid() && !value.isNull();
}

bool isTypeNamed(const QVariant& value, const char* name) {
    return value.isValid() && value.metaType().name() &&
           qstrcmp(value.metaType().name(), name) == 0;
}

// The order records travel as QVariants of their registered type; the route table only needs to
// recognise them by name.
bool isOrderValue(const QVariant& value) {
    return isTypeNamed(value, kOrderTypeName);
}

// A value as text: texts, numbers and flags; anything else is a value the screen cannot take.
QString asText(const QVariant& value, const QString& key) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::QUrl:
        return value.toString();
    default:
        throw RouteParameterError(("route parameter " + key + " is no text").toStdString());
    }
}

std::optional<QString> textOf(const QVariantMap& params, const char* key) {
    const QVariant value = params.value(QLatin1String(key));
    if (!present(value))
        return std::nullopt;
    return asText(value, QLatin1String(key));
}

QString textOr(const QVariantMap& params, const char* key, const QString& fallback) {
    return textOf(params, key).value_or(fallback);
}

bool flagOf(const QVariantMap& params, const char* key) {
    const auto text = textOf(params, key);
    return text && parseFlag(*text);
}

std::optional<bool> optionalFlagOf(const QVariantMap& params, const char* key) {
    const auto text = textOf(params, key);
    if (!text)
        return std::nullopt;
    return parseFlag(*text);
}

QString digitsOnly(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.push_back(c);
    }
    return digits;
}

// A phone input's value as it is, else the number a link names by its parts.
std::optional<PhoneNumber> phoneNumberOf(const QVariantMap& params) {
    const QVariant phone = params.value(QStringLiteral("phone"));
    if (phone.metaType() == QMetaType::fromType<PhoneNumber>())
        return phone.value<PhoneNumber>();
    return phoneNumberFromParams(params);
}

PaymentPendingRouteArgs paymentPendingArgs(const QVariantMap& params) {
    PaymentPendingRouteArgs args;
    QVariantMap built;
    auto put = [&](const char* key, std::optional<QString> value) {
        if (value)
            built.insert(QLatin1String(key), *value);
    };
    put("oid", textOf(params, "oid"));
    put("method", textOf(params, "method"));
    put("amount", textOf(params, "amount"));
    put("expire", textOf(params, "expire"));
    auto payUrl = textOf(params, "payurl");
    put("payurl", payUrl ? payUrl : textOf(params, "url"));
    put("mode", textOf(params, "mode"));

    const QVariant given = params.value(QStringLiteral("payment"));
    if (isMapValue(given)) {
        QVariantMap payment = toMap(given);
        for (auto it = payment.begin(); it != payment.end(); ++it) {
            const auto replacement = built.constFind(it.key());
            if (replacement != built.cend())
                it.value() = *replacement;
        }
        args.payment = payment;
    } else {
        args.payment = built;
    }
    const QVariant mode = args.payment.value(QStringLiteral("mode"));
    const bool modeIsQr = present(mode) && mode.canConvert<QString>() &&
                          mode.toString().toLower() == QLatin1String("qrcode");
    args.qrCode = flagOf(params, "qrcode") || modeIsQr;
    args.fromOid = textOf(params, "fromOid");
    const QVariant current = params.value(QStringLiteral("currentOrder"));
    if (isOrderValue(current))
        args.currentOrder = current;
    const QVariant upgrade = params.value(QStringLiteral("upgradeOrder"));
    if (isOrderValue(upgrade))
        args.upgradeOrder = upgrade;
    return args;
}

// The translation key of a page's name: the menu's title of its route, else one of its own.
QString pageNameKey(const QString& routeName) {
    if (routeName == QLatin1String("paymentPending"))
        return QStringLiteral("payment_pending_title");
    if (routeName == QLatin1String("paymentStatus"))
        return QStringLiteral("payment_status_title");
    return menuTitleKeyForRoute(routeName);
}

} // namespace

QVariantMap routeParameters(const RouterState& state) {
    if (isMapValue(state.extra))
        return toMap(state.extra);
    return state.queryParameters;
}

RouteArgs parseRouteArgs(const QString& name, const RouterState& state) {
    const QVariantMap params = routeParameters(state);
    const bool extraIsMap = isMapValue(state.extra);
    // "prev" is taken from a navigation call only, never from a link's query.
    auto previous = [&](const QString& fallback) {
        return extraIsMap ? textOr(params, "prev", fallback) : fallback;
    };

    if (name == QLatin1String("login")) {
        LoginRouteArgs args;
        args.name = textOf(params, "name");
        args.password = textOf(params, "password");
        args.previousRoute = previous(QStringLiteral("login"));
        return args;
    }
    if (name == QLatin1String("code")) {
        CodeRequestRouteArgs args;
        args.type = textOr(params, "type", QStringLiteral("register"));
        args.name = textOr(params, "name", QString());
        args.previousRoute = previous(QStringLiteral("code"));
        args.phoneNumber = phoneNumberOf(params);
        args.isPhone = optionalFlagOf(params, "isPhone");
        return args;
    }
    if (name == QLatin1String("register")) {
        RegisterRouteArgs args;
        args.type = textOr(params, "type", QStringLiteral("register"));
        args.name = textOr(params, "name", QString());
        args.username = textOr(params, "username", QString());
        args.registerType = textOr(params, "registerType", QString());
        args.previousRoute = previous(QStringLiteral("register"));
        args.phoneNumber = phoneNumberOf(params);
        args.isPhone = optionalFlagOf(params, "isPhone");
        if (auto code = textOf(params, "code"))
            args.code = digitsOnly(*code);
        args.referral = textOf(params, "referral");
        args.sub = optionalFlagOf(params, "sub");
        return args;
    }
    if (name == QLatin1String("nodes")) {
        NodesRouteArgs args;
        args.type = textOf(params, "type");
        const std::optional<UserTier> tier = parseUserTier(args.type);
        if (tier == UserTier::Regular)
            args.tier = 1;
        else if (tier == UserTier::Vip)
            args.tier = 2;
        return args;
    }
    if (name == QLatin1String("store")) {
        StoreRouteArgs args;
        args.type = textOf(params, "type");
        args.showIAP = optionalFlagOf(params, "showIAP");
        args.id = textOf(params, "id");
        args.pid = textOf(params, "pid");
        bool ok = false;
        const qint64 devices = textOr(params, "devices", QString()).trimmed().toLongLong(&ok, 10);
        if (ok)
            args.devices = devices;
        return args;
    }
    if (name == QLatin1String("paymentPending"))
        return paymentPendingArgs(params);
    if (name == QLatin1String("paymentStatus")) {
        PaymentStatusRouteArgs args;
        args.status = textOf(params, "status");
        args.link = textOf(params, "link");
        if (!args.link)
            args.link = textOf(params, "url");
        args.success = optionalFlagOf(params, "success");
        return args;
    }
    if (name == QLatin1String("redeem"))
        return RedeemRouteArgs{textOf(params, "code")};
    if (name == QLatin1String("faq"))
        return FaqRouteArgs{textOf(params, "title"), flagOf(params, "contain")};
    if (name == QLatin1String("topSites"))
        return TopSitesRouteArgs{false};
    if (name == QLatin1String("unbind")) {
        DeviceListRouteArgs args;
        const QVariant tokens = params.value(QStringLiteral("tokens"));
        if (tokens.typeId() == QMetaType::QVariantList) {
            const QVariantList list = tokens.toList();
            const bool allMaps = std::all_of(list.begin(), list.end(), isMapValue);
            if (allMaps)
                args.tokens = list;
        }
        const QVariant login = params.value(QStringLiteral("login"));
        if (login.canConvert<SignInCallback>() &&
            login.metaType() == QMetaType::fromType<SignInCallback>())
            args.signIn = login.value<SignInCallback>();
        return args;
    }
    if (name == QLatin1String("about")) {
        AboutRouteArgs args;
        args.logo = assetPathFuture(
            resolveAppIconAsset(QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png")));
        return args;
    }
    return std::monostate{};
}

void registerRouteScreen(const QString& name, RouteScreenFactory factory) {
    factories().insert(name, factory);
}

void unregisterRouteScreen(const QString& name) {
    factories().remove(name);
}

QWidget* buildRouteScreen(const QString& name, const RouterState& state) {
    static const QStringList known = [] {
        QStringList names = {QStringLiteral("init"), QStringLiteral("home")};
        names += publicRouteNames();
        return names;
    }();
    if (!known.contains(name))
        return buildNotFoundPage();
    try {
        RouteArgs args = parseRouteArgs(name, state);
        QWidget* screen = nullptr;
        if (auto found = factories().constFind(name); found != factories().cend() && *found) {
            screen = (*found)(args);
            if (!screen)
                return buildNotFoundPage();
        } else if (name == QLatin1String("init")) {
            screen =
                buildSplashPage(splashLogoFuture(), splashLoadingPictureFuture(), 0, QString());
        } else {
            screen = new RoutePlaceholderPage(name, std::move(args));
        }
        // A flow that ends closes its screens by the route names they were opened for.
        screen->setProperty(kRouteNameProperty, name);
        return screen;
    } catch (...) {
        return buildNotFoundPage();
    }
}

QWidget* buildNotFoundPage() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto* text = new QLabel;
    showTranslation(text, QStringLiteral("error_404_body"));
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addSpacing(50);
    ButtonStyle style = currentAppTheme().filledButton;
    style.fullWidth = false;
    style.fontPixelSize = 16;
    style.boldLabel = true;
    style.minimumHeight = 50;
    style.padding = {24, 0, 24, 0};
    auto* home = new StyledButton(QString(), style);
    showTranslation(home, QStringLiteral("return_home"));
    home->setObjectName(QStringLiteral("returnHomeButton"));
    QObject::connect(home, &StyledButton::clicked, home, [] {
        if (Navigator* nav = navigator())
            nav->go(QStringLiteral("/"));
    });
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    QScrollArea* scroll = transparentPageScroll();
    scroll->setWidget(column);
    column->setAutoFillBackground(false);

    PageScaffoldFields fields;
    fields.titleKey = QStringLiteral("error_404");
    fields.pageBody = scroll;
    auto* page = new PageScaffold(std::move(fields));
    page->setObjectName(QStringLiteral("notFoundPage"));
    return page;
}

RoutePlaceholderPage::RoutePlaceholderPage(const QString& routeName, RouteArgs args,
                                           QWidget* parent)
    : PageScaffold(
          [&] {
              auto* column = new QWidget;
              auto* layout = new QVBoxLayout(column);
              layout->setContentsMargins(20, 20, 20, 20);
              layout->addStretch(1);
              auto* text = new QLabel;
              showTranslation(text, QStringLiteral("page_coming_soon"));
              text->setObjectName(QStringLiteral("comingSoonText"));
              text->setAlignment(Qt::AlignCenter);
              text->setWordWrap(true);
              QFont font = text->font();
              font.setPixelSize(16);
              text->setFont(font);
              layout->addWidget(text);
              layout->addStretch(2);

              PageScaffoldFields fields;
              fields.titleKey = pageNameKey(routeName);
              fields.pageBody = column;
              return fields;
          }(),
          parent),
      routeName_(routeName), args_(std::move(args)) {
    setObjectName(QStringLiteral("routePlaceholder"));
}

} // namespace tesk
