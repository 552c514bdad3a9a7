/*
 * Stands in for the app's navigator and logs requests instead of changing screens. Each navigateTo
 * adds an entry to a public list, from which opened() builds the names afresh on every call, so a
 * test may clear the list between steps.
 */
#pragma once

#include "ui/navigation.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tesk::test {

// A navigator that keeps every navigateTo (route name and parameters) and moves nowhere.
class RecordingNavigator : public Navigator {
public:
    QList<QPair<QString, std::optional<QVariantMap>>> moves;

    // The route names navigated to, in order.
    QStringList opened() const {
        QStringList names;
        for (const auto& move : moves)
            names << move.first;
        return names;
    }

    // Only the name and route parameters are kept; the widget and the other options are dropped.
    void navigateTo(const QString& name, QWidget*, NavigateOptions options) override {
        moves.push_back({name, options.routeParams});
    }
    void go(const QString&, QVariant) override {}
    void goNamed(const QString&, QVariant) override {}
    void push(const QString&, QVariant) override {}
    void pushNamed(const QString&, QVariant) override {}
    void pushReplacementNamed(const QString&, QVariant) override {}
    // Always false, in keeping with pop() doing nothing and screens() being empty.
    bool canPop() const override { return false; }
    void pop() override {}
    QString namedLocation(const QString&) const override { return {}; }
    QString currentPath() const override { return QStringLiteral("/"); }
    QString currentLocation() const override { return QStringLiteral("/"); }
    std::vector<QWidget*> screens() const override { return {}; }
    RouteObserver& routeObserver() override { return observer_; }

private:
    // A real observer owned here, so references to it last only as long as the navigator.
    RouteObserver observer_;
};

} // namespace tesk::test
