#pragma once

#include "core/completer.h"
#include "core/locale_model.h"

#include <QPointer>

#include <QCoroTask>

namespace tesk::test {

// Loads nothing; counts the forced loads (of either kind), and holds each load until released.
class HeldLoader : public LocaleContentLoader {
public:
    int forced = 0;
    Completer<> release;
    QCoro::Task<> loadFaq(QPointer<LocaleModel>, bool force) override { return hold(force); }
    QCoro::Task<> loadTopSites(QPointer<LocaleModel>, bool force) override { return hold(force); }

private:
    QCoro::Task<> hold(bool force) {
        forced += force ? 1 : 0;
        Completer<> wait = release;
        co_await wait;
    }
};

} // namespace tesk::test
