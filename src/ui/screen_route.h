#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QWidget;

namespace tesk {

// A route parameter of a type its screen cannot take.
class RouteParameterError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

bool isMapValue(const QVariant& value);
// A map or hash value as a map; an empty map for anything else.
QVariantMap variantMapOf(const QVariant& value);

// What a screen reads its route's arguments from: the parameters of the location (the
// navigation call's map, else the link's query) and the navigation call's extra value.
struct RouteInput {
    QVariantMap params;
    QVariant extra;

    // Whether the location came from a navigation call with a map, rather than a link.
    bool fromNavigation() const { return isMapValue(extra); }
    QVariant value(const char* key) const { return params.value(QLatin1String(key)); }
    // Texts, numbers and flags as text; none when absent or null. Throws RouteParameterError
    // for any other value.
    std::optional<QString> text(const char* key) const;
    QString textOr(const char* key, const QString& fallback) const;
    // The text read as a flag; false (or none) when absent.
    bool flag(const char* key) const;
    std::optional<bool> optionalFlag(const char* key) const;
    // "prev" is taken from a navigation call only, never from a link's query.
    QString previous(const QString& fallback) const;
};

// Another name of a route, with the parameters it carries.
struct RouteAlias {
    QString name;
    std::optional<QVariantMap> params;
};

using RouteArgsParser = std::function<std::any(const RouteInput&)>;
using RouteScreenFactory = std::function<QWidget*(const std::any& args)>;
// Where the location goes instead; none keeps it.
using RouteInputRedirect = std::function<std::optional<QString>(const RouteInput&)>;

// A screen's route as the screen declares it; the app keeps the list of them.
struct ScreenRoute {
    explicit ScreenRoute(QString routeName, RouteArgsParser parser = {},
                         RouteScreenFactory factory = {})
        : name(std::move(routeName)), parse(std::move(parser)), build(std::move(factory)) {}

    QString name;
    std::vector<RouteAlias> aliases;
    RouteInputRedirect redirect;
    // What the screen is built with; none builds it with an empty value.
    RouteArgsParser parse;
    // None until the screen lands: the route then shows the coming-soon page.
    RouteScreenFactory build;
    // The coming-soon page's title key; empty takes the menu's title of the route.
    QString titleKey;
};

template <typename Args> RouteArgsParser routeArgsParser(Args (*parse)(const RouteInput&)) {
    return [parse](const RouteInput& input) { return std::any(parse(input)); };
}

// A factory of a screen built from its arguments, or from none.
template <typename Screen, typename Args> RouteScreenFactory screenFactory() {
    return [](const std::any& args) -> QWidget* {
        return new Screen(std::any_cast<const Args&>(args));
    };
}
template <typename Screen> RouteScreenFactory screenFactory() {
    return [](const std::any&) -> QWidget* { return new Screen; };
}

} // namespace tesk
