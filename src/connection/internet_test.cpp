#include "connection/internet_test.h"

#include "api/absolute_fetch.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/completer.h"

#include <QTimer>

#include <vector>

namespace tesk {
namespace {

// Ends `done` when the probe ends, so that it can race a timer: whichever comes first wins,
// and the other side's later completion is ignored.
QCoro::Task<> completeWhenDone(QCoro::Task<Json> probe, Completer<> done) {
    try {
        co_await probe;
    } catch (...) {
    }
    done.complete();
}

bool stillUnverified(const QPointer<AppContext>& context) {
    return context && context->isConnectedButUnverified();
}

void failConnection(AppContext& context) {
    context.setInternetState(InternetState::Failed);
    context.notifyListeners();
}

} // namespace

InternetTest::InternetTest(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}

QCoro::Task<Json> InternetTest::probeTestDomain(QString address, QPointer<AppContext> context,
                                                std::function<void()> callback) {
    if (!context)
        co_return Json::object();
    const qint64 start = Clock::nowMs();
    const bool viaLocalProxy = context->prefersProxyMode();
    try {
        co_await fetchAbsoluteUrl(client_, address, viaLocalProxy);
    } catch (...) {
        co_return Json::object();
    }
    if (!context)
        co_return Json::object();
    co_return context->recordTunnelProbe(address, std::move(callback), start);
}

QCoro::Task<bool> InternetTest::tryStoredAddress(QPointer<AppContext> context,
                                                 QStringList domains) {
    const auto stored = context->probeResults().constFind(context->nodeSettingsKey());
    if (stored == context->probeResults().constEnd() || !stored->is_object())
        co_return false;
    const QString host = jsonString(*stored, "host");
    if (host.isEmpty() || !domains.contains(host))
        co_return false;
    const std::optional<qint64> duration = jsonWholeNumber(stored->value("duration", Json()));
    const std::chrono::milliseconds wait =
        (duration ? std::chrono::milliseconds(*duration) : kUnknownProbeDuration) +
        kCachedProbeGrace;

    auto answered = std::make_shared<bool>(false);
    std::function<void()> markAnswered = [answered] { *answered = true; };
    Completer<> first;
    detach(completeWhenDone(probeTestDomain(host, context, markAnswered), first));
    QTimer::singleShot(wait, [first]() mutable { first.complete(); });
    co_await first;
    co_return *answered;
}

QCoro::Task<> InternetTest::runPass(QPointer<AppContext> context, QStringList domains) {
    std::vector<QCoro::Task<Json>> probes;
    for (qsizetype i = 0; i < domains.size(); ++i) {
        if (i > 0)
            co_await sleepFor(kTestAddressSpacing);
        // An answer of an earlier address ends the pass; its later answers only compete for
        // the fastest result.
        if (!stillUnverified(context))
            break;
        probes.push_back(probeTestDomain(domains.at(i), context));
    }
    const std::vector<Json> records = co_await whenAll(std::move(probes));
    if (context)
        co_await context->keepFastestProbe(records);
}

QCoro::Task<> InternetTest::run(QPointer<AppContext> context, bool forced) {
    if (!context)
        co_return;
    const InternetTestSettings settings = internetTestSettings();
    if (!settings.enabled) {
        if (context->isTunneled()) {
            // Without a test the core's word on the node is all there is to go by.
            context->setInternetState(context->nodeReportedFailing() ? InternetState::Failed
                                                                     : InternetState::Verified);
            context->notifyListeners();
        }
        co_return;
    }
    if (!context->isTunneled())
        co_return;
    if (context->internetTestsInFlight() > 0 && !forced)
        co_return;

    context->setInternetTestsInFlight(context->internetTestsInFlight() + 1);
    try {
        const bool storedAnswered = co_await tryStoredAddress(context, settings.domains);
        // A reconnect reads as verified at once; its stored address failing takes that back
        // until another address answers.
        if (context && !storedAnswered && context->internetState() == InternetState::Verified)
            failConnection(*context);
        if (stillUnverified(context))
            co_await runPass(context, settings.domains);
    } catch (...) {
    }
    if (!context)
        co_return;
    // The count drops before the result is acted on, so that whoever waits for the last test
    // to end reads the state that the decision below reads.
    context->setInternetTestsInFlight(context->internetTestsInFlight() - 1);
    if (stillUnverified(context) && context->internetTestsInFlight() == 0) {
        if (internetTestSettings().disconnectOnFailure)
            co_await context->disconnect();
        else
            failConnection(*context);
    }
}

} // namespace tesk
