// The state probe of one node and the automatic selection of a region's node.

#include "connection/nodes_model.h"

#include "account/user_tier.h"
#include "api/api_errors.h"
#include "connection/app_context.h"
#include "connection/node_probe.h"
#include "connection/node_session.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

QString identityOf(const Node& node) {
    return QStringList{node.id.value_or(QString()), node.host.value_or(QString()),
                       node.ip.value_or(QString()), node.port.value_or(QString())}
        .join(u'|');
}

int cappedDelay(const Json& state) {
    bool ok = false;
    double value = jsonTextOrEmpty(state, "delay").trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        value = 0;
    const Json& capSetting = settings().value("nodeDelayCapMs");
    const double cap = capSetting.is_number() ? capSetting.get<double>() : 10000.0;
    return int(std::clamp(value, -cap, cap));
}

// The gate a run for the nodes of `tier` meets; none for the free tiers and for any tier the
// service names otherwise. Without a record the regular and VIP tiers are closed too.
std::optional<TierGate> tierGateOf(const QString& tier, bool hasUser, const QString& access) {
    const std::optional<UserTier> nodeTier = parseUserTier(tier);
    if (nodeTier == UserTier::Free || nodeTier == UserTier::FreeSignup)
        return std::nullopt;
    const std::optional<UserTier> accessTier = parseUserTier(access);
    if (!hasUser || (nodeTier == UserTier::Regular && accessTier == UserTier::Free))
        return TierGate::Vip;
    if (nodeTier == UserTier::Vip && accessTier != UserTier::Vip)
        return TierGate::Svip;
    return std::nullopt;
}

} // namespace

AutoSelectTimings& autoSelectTimings() {
    return registry().instance<AutoSelectTimings>();
}

QCoro::Task<bool> NodesModel::probeNode(Node node, ProbeAnswer onAnswer, ProbeFailure onFailure,
                                        bool useStatusAddress, ProbeCaller caller) {
    QPointer<NodesModel> guard(this);
    node.ms = Clock::nowMs();
    // This probe supersedes the one of the same node by the same caller still under way.
    const QString tokenKey = identityOf(node) + u'#' + QString::number(int(caller));
    auto cancel = std::make_shared<ProbeCancel>();
    if (const std::shared_ptr<ProbeCancel> older = probeCancels_.value(tokenKey))
        older->cancel();
    probeCancels_.insert(tokenKey, cancel);
    const bool tunneled = context_->isTunneled();
    std::exception_ptr failure;
    bool stopped = false;
    try {
        const QString address =
            tunneled && useStatusAddress ? statusAddressOf(node) : node.ip.value_or(QString());
        bool portOk = false;
        const uint port = node.port.value_or(QString()).toUInt(&portOk);
        if (!portOk || port == 0 || port > 65535)
            throw NodeProbeError(QStringLiteral("Bad port"));
        const QString host = node.host.value_or(QString());
        const QByteArray answer = co_await exchangeNodeState(address, quint16(port), host, cancel);
        if (!guard)
            co_return false;
        const Json state = parseStateAnswer(answer);
        if (jsonText(state, "t") != host)
            throw NodeProbeError(QStringLiteral("server down"));
        const int delay = cappedDelay(state);
        node.tlsMode = jsonText(state, "tls_mode");
        node.dnsProtocol = jsonText(state, "dns_protocol");
        node.ipv6Enable = jsonText(state, "ip6") == QLatin1String("true");
        if (onAnswer)
            onAnswer(node, delay);
        co_return true;
    } catch (const NodeProbesStopped&) {
        // The process is ending: nothing to report, nobody to tell.
        stopped = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || stopped)
        co_return false;
    if (useStatusAddress) {
        bool unavailable = false;
        try {
            std::rethrow_exception(failure);
        } catch (const NodeProbeError& error) {
            unavailable = error.addressNotAvailable();
        } catch (...) {
        }
        if (unavailable)
            co_await context_->applyNodeSettings(nodeToJson(node));
        if (!guard)
            co_return false;
        if (unavailable || (context_->isTunneled() && statusAddressOf(node) != node.ip))
            co_return co_await probeNode(node, onAnswer, onFailure, false, caller);
    }
    if (onFailure)
        onFailure(failure);
    if (shouldReport("node_error_single")) {
        Json event = nodeToJson(node);
        event["message"] = toStd(QStringLiteral("Node Failed: ") + node.name.value_or(QString()));
        event["node_error"] = toStd(errorText(failure));
        reportErrorEvent(event);
    }
    co_return false;
}

// One automatic selection, private to its call.
struct NodesModel::AutoSelectRun {
    QString tier;
    QString region;
    QList<Node> nodes;
    QPointer<QObject> screen;
    bool silent = false;
    std::unique_ptr<QTimer> timer;
    bool busy = false;
    int pending = 0;
    bool probesDone = false;
    QList<Node> ready;
    QList<Node> delayed;
    bool wasTunneled = false;
    int looks = 0;
    std::shared_ptr<AutoSelectProgress> progress;

    bool timerActive() const { return timer && timer->isActive(); }
};

QCoro::Task<> NodesModel::autoSelectNode(QString tier, QString region, QList<Node> nodes,
                                         QPointer<QObject> screen, bool silent) {
    // One selection at a time.
    if (autoSelecting_)
        co_return;
    // The tier gate.
    const std::optional<User> user = session_ ? session_->user() : std::nullopt;
    const QString freeType = userTierText(UserTier::Free);
    const QString access = user ? user->type.value_or(freeType) : freeType;
    if (const std::optional<TierGate> gate = tierGateOf(tier, user.has_value(), access)) {
        if (!silent && screens_)
            screens_->showTierGate(*gate, access, screen);
        co_return;
    }
    // The silent form only marks itself; the visible one also tells the screen.
    if (silent) {
        silentAutoSelecting_ = true;
    } else {
        autoSelecting_ = true;
        silentAutoSelecting_ = false;
    }
    // A fresh run: its state outlives this call, the timer and the probes hold it.
    lastLooks_ = 0;
    auto run = std::make_shared<AutoSelectRun>();
    run->tier = tier;
    run->region = region;
    run->nodes = nodes;
    run->screen = screen;
    run->silent = silent;
    run->timer = std::make_unique<QTimer>();
    run->timer->setInterval(autoSelectTimings().tick);
    QPointer<NodesModel> guard(this);
    // The progress dialog, whose cancel ends the run.
    if (!silent && screens_) {
        std::weak_ptr<AutoSelectRun> weak = run;
        run->progress = screens_->showProgress([guard, weak] {
            const auto cancelled = weak.lock();
            if (cancelled)
                cancelled->timer->stop();
            if (cancelled)
                cancelled->busy = false;
            if (guard)
                guard->autoSelecting_ = false;
        });
    }
    // The probes must not go through the tunnel: it comes down for them.
    run->wasTunneled = context_->isTunneled();
    if (run->wasTunneled)
        co_await context_->disconnect(false);
    if (!guard)
        co_return;
    // Every node of the region probed at once.
    std::vector<QCoro::Task<bool>> probes;
    for (const Node& node : nodes) {
        auto onAnswer = [guard, run](const Node& answered, int delay) {
            if (guard)
                detach(guard->fileProbeResult(run, answered, delay));
        };
        probes.push_back(probeNode(node, onAnswer, {}, true, ProbeCaller::AutoSelect));
    }
    // The look at the answers, once per tick.
    {
        std::weak_ptr<AutoSelectRun> weak = run;
        QObject::connect(run->timer.get(), &QTimer::timeout, this, [this, weak] {
            if (const auto ticking = weak.lock())
                detach(autoSelectTick(ticking));
        });
        run->timer->start();
    }
    // Probe failures were reported by the probes themselves.
    for (auto& probe : probes) {
        try {
            co_await probe;
        } catch (...) {
        }
    }
    if (!guard)
        co_return;
    run->probesDone = true;
    // A short grace for answers still arriving once the probes are all out.
    for (int counter = 6; run->timerActive() && counter >= 0;) {
        const bool pendingAtStart = run->pending > 0;
        co_await sleepFor(autoSelectTimings().graceStep);
        if (!guard)
            co_return;
        if (!pendingAtStart)
            --counter;
    }
    // The run still has to end in one of its outcomes. A look that is selecting decides it (it
    // holds the run until then); otherwise one last look does.
    if (run->timerActive() && !run->busy)
        co_await autoSelectTick(run);
}

QCoro::Task<> NodesModel::fileProbeResult(std::shared_ptr<AutoSelectRun> run, Node node,
                                          int delay) {
    if (delay < 1) {
        run->ready.push_back(node);
        co_return;
    }
    ++run->pending;
    co_await sleepFor(std::chrono::milliseconds(delay));
    run->delayed.push_back(node);
    co_await sleepFor(autoSelectTimings().delayedSettle);
    --run->pending;
}

QCoro::Task<> NodesModel::autoSelectTick(std::shared_ptr<AutoSelectRun> run) {
    QPointer<NodesModel> guard(this);
    if (!run->ready.isEmpty() || !run->delayed.isEmpty())
        lastLooks_ = ++run->looks;
    // A look that finds another under way waits for it.
    while (run->busy) {
        co_await sleepFor(autoSelectTimings().busyPoll);
        if (!guard)
            co_return;
    }
    // A silent run gives way to a visible one or to a selection made meanwhile.
    if (run->silent && (autoSelecting_ || selection_)) {
        run->timer->stop();
        silentAutoSelecting_ = false;
        run->busy = false;
        co_return;
    }
    // A random pick among the nodes that answered without delay, else among the delayed ones.
    if (run->timerActive()) {
        const QList<Node>& choices = run->ready.isEmpty() ? run->delayed : run->ready;
        if (!choices.isEmpty()) {
            run->busy = true;
            const Node chosen =
                choices.at(int(QRandomGenerator::global()->bounded(quint32(choices.size()))));
            const bool selected = co_await selectNode(run->tier, run->region, chosen);
            if (!guard)
                co_return;
            if (selected)
                co_await onAutoSelected(run);
            else
                run->busy = false;
            if (!guard)
                co_return;
        }
    }
    // Nothing answered and nothing is pending: the region failed.
    if (run->timerActive() && run->probesDone && run->pending == 0)
        onRegionFailed(run);
}

void NodesModel::stopRun(AutoSelectRun& run) {
    run.timer->stop();
    silentAutoSelecting_ = false;
    run.busy = false;
}

QCoro::Task<> NodesModel::onAutoSelected(std::shared_ptr<AutoSelectRun> run) {
    QPointer<NodesModel> guard(this);
    // The run ends.
    stopRun(*run);
    autoSelecting_ = false;
    // The tunnel comes back up when it was up before the probes.
    if (run->wasTunneled && !context_->isTunneled()) {
        if (session_) {
            std::optional<QString> nodeText;
            if (selection_ && selection_->selected && selection_->selected->type)
                nodeText = selection_->selected->name.value_or(QString()) + u'|' +
                           *selection_->selected->type;
            session_->refreshUsed(nodeText);
        }
        co_await context_->connect(true);
        if (!guard)
            co_return;
        if (screens_)
            screens_->updateTrayMenu();
    }
    // The screen closes its progress dialog.
    if (!run->silent && run->screen) {
        if (run->progress)
            run->progress->close();
        if (screens_ && screens_->currentScreen())
            screens_->goBack();
    }
}

void NodesModel::onRegionFailed(std::shared_ptr<AutoSelectRun> run) {
    // The run ends and the selection goes.
    stopRun(*run);
    detach(clearNodeSelection());
    autoSelecting_ = false;
    // Only a visible run tells the screen.
    if (run->silent || !run->screen)
        return;
    if (run->progress)
        run->progress->close();
    if (shouldReport("node_error_region")) {
        Json names = Json::array();
        Json hosts = Json::array();
        for (const Node& node : run->nodes) {
            names.push_back(toStd(node.name.value_or(QString())));
            hosts.push_back(toStd(node.host.value_or(QString())));
        }
        reportErrorEvent(Json{{"region", toStd(run->region)},
                              {"message", toStd(QStringLiteral("No server in the region: ") +
                                                run->tier + QStringLiteral(" - ") + run->region)},
                              {"node_name", names},
                              {"node_host", hosts}});
    }
    if (screens_)
        screens_->showRegionNoServer(run->screen);
}

QCoro::Task<> NodesModel::startAutoSelect(QString tier, QString region, QList<Node> nodes) {
    QObject* screen = currentScreen();
    if (!screen)
        co_return;
    QPointer<NodesModel> guard(this);
    const std::optional<NodeSelection> remembered = selection_;
    setSelection(std::nullopt);
    co_await autoSelectNode(tier, region, nodes, QPointer<QObject>(screen), true);
    if (!guard)
        co_return;
    if (!selection_)
        setSelection(remembered);
    notifyListeners();
}

} // namespace tesk
