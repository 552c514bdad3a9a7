/*
 * Serves the demo's rewards: each request is first resolved from its token to an account, and a
 * token without one is refused before anything else is looked at. Redeeming passes time on to the
 * shared order book, the history is a fixed sample, and check-ins are remembered per account in
 * memory. One object stands behind the three handlers, which keep it alive.
 */
#include "support/fake_rewards.h"

#include "core/clock.h"

#include <utility>

namespace tesk::test {
namespace {

QString tokenOf(const RecordedRequest& request) {
    const Json params = request.params();
    return jsonTextOrEmpty(params, "token");
}

// A refusal is still an HTTP 200; only "status" and "reason" in the body tell it from success.
FakeAnswer refused(const char* reason) {
    return FakeAnswer::json(Json{{"status", "fail"}, {"reason", reason}});
}

} // namespace

Json samplePointsHistory() {
    // The entries vary on purpose of coverage: they are not in date order, the last has no date,
    // two date formats occur, and "desc" is a JSON text, a plain text or absent.
    return Json::array({
        {{"type", "referral"},
         {"points", 50},
         {"created", "2026-03-02 09:30:00"},
         {"desc", "{\"name\":\"bob\"}"}},
        {{"type", "redeem"},
         {"points", -300},
         {"created", "2026-03-04T18:00:00Z"},
         {"desc", "{\"name\":{\"en\":\"Regular, 1 month\",\"cn\":\"普通版 1 个月\"}}"}},
        {{"type", "referee_buy"}, {"points", 120}, {"created", "2026-03-03 12:00:00"}},
        {{"type", "adjustment"}, {"points", 10}, {"desc", "Welcome gift"}},
    });
}

DemoRewards::DemoRewards(AccountOf accountOf, std::shared_ptr<DemoOrderBook> orders)
    : accountOf_(std::move(accountOf)), orders_(std::move(orders)) {}

FakeAnswer DemoRewards::redeemCode(const RecordedRequest& request) const {
    const QString token = tokenOf(request);
    if (accountOf_(token).isEmpty())
        return refused("invalid token");
    const Json params = request.params();
    if (jsonTextOrEmpty(params, "cardno") != QLatin1String(kDemoRedeemCode))
        return refused("not found");
    // Seven days are passed on as 604800 seconds. Without an order book the card is still accepted
    // and only the reply shows the days.
    if (orders_)
        orders_->extendCurrent(token, kDemoRedeemDays * 24 * 60 * 60);
    return FakeAnswer::json(Json{{"status", "ok"}, {"days", kDemoRedeemDays}});
}

FakeAnswer DemoRewards::pointsHistory(const RecordedRequest& request) const {
    if (accountOf_(tokenOf(request)).isEmpty())
        return refused("invalid token");
    return FakeAnswer::json(Json{{"status", "ok"}, {"points_histories", samplePointsHistory()}});
}

FakeAnswer DemoRewards::checkIn(const RecordedRequest& request) {
    const QString account = accountOf_(tokenOf(request));
    if (account.isEmpty())
        return refused("invalid token");
    const QDateTime now = Clock::now();
    const auto last = checkIns_.constFind(account);
    // The window runs from the last accepted check-in, not from midnight. After one at 09:00,
    // 08:59 the next day is refused and 09:00 is accepted. A refusal leaves the stored time as it
    // is.
    if (last != checkIns_.constEnd() && now < last->addSecs(24 * 60 * 60))
        return refused("already checkin");
    checkIns_.insert(account, now);
    return FakeAnswer::json(Json{{"status", "ok"}});
}

void answerRewards(const AnswerOnPaths& answer, DemoRewards::AccountOf accountOf,
                   std::shared_ptr<DemoOrderBook> orders) {
    // The lambdas share ownership, so the check-in times last as long as one of the handlers does.
    auto rewards = std::make_shared<DemoRewards>(std::move(accountOf), std::move(orders));
    answer(kRedeemPaths,
           [rewards](const RecordedRequest& request) { return rewards->redeemCode(request); });
    answer(kPointsHistoryPaths,
           [rewards](const RecordedRequest& request) { return rewards->pointsHistory(request); });
    answer(kCheckInPaths,
           [rewards](const RecordedRequest& request) { return rewards->checkIn(request); });
}

} // namespace tesk::test
