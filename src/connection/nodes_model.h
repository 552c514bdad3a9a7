#pragma once

#include "connection/node.h"
#include "connection/node_screens.h"
#include "core/completer.h"
#include "core/json.h"
#include "core/localisation.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;
class AppContext;
class CountrySource;
class NodeSession;
class ProbeCancel;
class SecureStore;

// The user's choice: a tier, a region of it and, normally, one node of that region.
struct NodeSelection {
    QString type;
    QString region;
    std::optional<Node> selected;
};
// {"type", "region", "selected"} with the node in its stored form (null without one).
Json selectionToJson(const NodeSelection& selection);

// Region code to its nodes in answer order; tier to those.
using RegionNodes = QMap<QString, QList<Node>>;
using TierNodes = QMap<QString, RegionNodes>;

// Who the nodes model works with. Only the API client and the app context are required.
struct NodesModelServices {
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<AppContext> context;
    // Null: the registry's secure store.
    std::shared_ptr<SecureStore> store;
    // Null: no user (requests go out without a token, every tier but the free ones is closed).
    std::shared_ptr<NodeSession> session;
    // Null: no country ("").
    std::shared_ptr<CountrySource> country;
    // Null: no screen is up.
    std::shared_ptr<NodeScreens> screens;
};

// The pace of an automatic selection; tests shorten it.
struct AutoSelectTimings {
    // Between two looks at the answers.
    std::chrono::milliseconds tick{1000};
    // How often a look that finds a selection under way looks again.
    std::chrono::milliseconds busyPoll{500};
    // How long a delayed node still counts as pending after it joined the delayed list.
    std::chrono::milliseconds delayedSettle{500};
    // One step of the wait after the last probe ended.
    std::chrono::milliseconds graceStep{1000};
};
AutoSelectTimings& autoSelectTimings();

// The node notifier: the node list by tier and region (enabled and disabled apart), the region
// names and weights, the user's selection with its re-validation after every list change, the
// state probes of nodes and the automatic selection of a region's node. Everything it loads is
// kept in the secure store and serves again when no API host can be reached.
class NodesModel : public QObject {
    Q_OBJECT
public:
    // Restores the stored selection at once (restored() completes when that has ended) and
    // starts resolving the brand's flag.
    explicit NodesModel(NodesModelServices services, QObject* parent = nullptr);
    ~NodesModel() override;

    // --- State -----------------------------------------------------------------------------

    // The last list received, as received.
    const Json& rawNodes() const { return rawNodes_; }
    const TierNodes& enabledNodes() const { return enabled_; }
    const TierNodes& disabledNodes() const { return disabled_; }
    bool hasNodes() const { return !enabled_.isEmpty() || !disabled_.isEmpty(); }
    // The region of `regions` that the service listed first in `tier` (the maps above are sorted
    // by code); empty when `regions` is.
    QString firstInAnswerOrder(const QString& tier, const RegionNodes& regions) const;
    // Language to region code to name.
    const TranslationTable& regionNames() const { return regionNames_; }
    const QHash<QString, int>& regionWeights() const { return regionWeights_; }
    const QSet<QString>& knownRegions() const { return knownRegions_; }
    const std::optional<NodeSelection>& selection() const { return selection_; }
    // The selected node in its stored form; none without one (what the node options read).
    std::optional<Json> selectedNodeJson() const;
    // Lower-case country codes whose flag image is missing; a screen adds the ones that fail.
    QSet<QString>& regionsWithoutFlag() { return regionsWithoutFlag_; }
    bool isAutoSelecting() const { return autoSelecting_; }
    bool isSilentAutoSelecting() const { return silentAutoSelecting_; }
    // The brand's flag ("assets/images/alias/{{source}}/flag.png" resolved).
    Completer<std::optional<QString>> brandFlag() const { return brandFlag_; }
    Completer<> restored() const { return restored_; }
    // The looks of the last automatic selection that found an answer waiting.
    int lastAutoSelectLooks() const { return lastLooks_; }

    // --- Loaders (never fail; the maps keep their content on failure) ------------------------

    // Fetches the list when it is stale (forced: regardless of the server's change time), then
    // re-validates the selection (with its probe when `probeSelected`), and starts the region
    // names and extras loaders.
    QCoro::Task<> loadNodes(std::optional<std::chrono::milliseconds> maxAge = std::nullopt,
                            bool forced = false, bool probeSelected = false);
    // Region names of `language` (default the current one); also fills the other built-in
    // languages whose stored names are missing or name other regions.
    QCoro::Task<> loadRegionNames(bool forced = false,
                                  std::optional<QString> language = std::nullopt);
    QCoro::Task<> loadRegionExtras();

    // --- The selection ---------------------------------------------------------------------

    // Keeps the selection while an equal node is still offered in its tier and region; else
    // clears it and, with `probe`, selects another node of the region silently.
    QCoro::Task<> revalidateSelection(bool probe, bool clearWhenEmpty = false);
    QCoro::Task<> restoreNodeSelection();
    // Applies the node settings when the node's connection values changed (not while
    // tunneled).
    void setSelection(std::optional<NodeSelection> selection);
    // Selects, applies the node settings (reconnecting while tunneled) and stores the choice.
    QCoro::Task<bool> selectNode(QString tier, QString region, Node node);
    // Only while an API host is chosen: disconnects, forgets and deletes the selection.
    QCoro::Task<> clearNodeSelection();

    // The flag image of a region's country ("tw" shows "cn"); the brand's flag for a country
    // without one and for a code that is no plain lower-case word.
    QString regionFlagAsset(const QString& regionCode) const;

    // --- Probes and automatic selection ----------------------------------------------------

    using ProbeAnswer = std::function<void(const Node& node, int delay)>;
    using ProbeFailure = std::function<void(std::exception_ptr error)>;
    // Who asks for a probe: the check of the selected node and the automatic selection probe
    // the same nodes at the same time without giving up each other's probes.
    enum class ProbeCaller { Direct, Selection, AutoSelect };
    // Asks the node for its state over TLS; true when it answered for its host. The answer
    // carries the node with the state's TLS mode, DNS protocol and IPv6 flag, and the delay
    // (capped by the "nodeDelayCapMs" setting). A newer probe of the same node by the same
    // caller cancels this one.
    QCoro::Task<bool> probeNode(Node node, ProbeAnswer onAnswer, ProbeFailure onFailure = {},
                                bool useStatusAddress = true,
                                ProbeCaller caller = ProbeCaller::Direct);
    // Probes every node of the region and selects one that answered, at random, once the
    // account's access reaches the tier. Visible runs show the progress dialog and leave the
    // nodes screen after selecting; silent ones show nothing.
    QCoro::Task<> autoSelectNode(QString tier, QString region, QList<Node> nodes,
                                 QPointer<QObject> screen, bool silent = false);
    // A silent run over the current screen; the previous selection comes back when it chose
    // nothing.
    QCoro::Task<> startAutoSelect(QString tier, QString region, QList<Node> nodes);

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    struct AutoSelectRun;

    QObject* currentScreen() const;
    QString countryCode() const;
    QCoro::Task<> loadRegionNamesInto(bool forced, QString language, std::shared_ptr<Json> stored);
    void keepNodeList(const Json& list);
    void onProbedSelection(const Node& probed, const Node& revalidated, int delay, int candidates);
    void startSilentIfIdle(QString tier, QString region, QList<Node> nodes);
    bool autoSelectRunning() const { return autoSelecting_ || silentAutoSelecting_; }

    QCoro::Task<> autoSelectTick(std::shared_ptr<AutoSelectRun> run);
    QCoro::Task<> fileProbeResult(std::shared_ptr<AutoSelectRun> run, Node node, int delay);
    QCoro::Task<> onAutoSelected(std::shared_ptr<AutoSelectRun> run);
    void onRegionFailed(std::shared_ptr<AutoSelectRun> run);
    void stopRun(AutoSelectRun& run);

    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<SecureStore> store_;
    std::shared_ptr<NodeSession> session_;
    std::shared_ptr<CountrySource> country_;
    std::shared_ptr<NodeScreens> screens_;

    Completer<std::optional<QString>> brandFlag_;
    Completer<> restored_;
    Json rawNodes_ = Json::array();
    TierNodes enabled_;
    TierNodes disabled_;
    // Tier to its region codes in the order of the last list.
    QHash<QString, QStringList> answerOrder_;
    TranslationTable regionNames_;
    QHash<QString, int> regionWeights_;
    QSet<QString> knownRegions_;
    std::optional<NodeSelection> selection_;
    QSet<QString> regionsWithoutFlag_;
    bool autoSelecting_ = false;
    bool silentAutoSelecting_ = false;
    int lastLooks_ = 0;
    // The newest probe of each node (by id, host, ip and port) and caller; an older one of that
    // caller is cancelled, and so is every probe when the model goes.
    QHash<QString, std::shared_ptr<ProbeCancel>> probeCancels_;
};

} // namespace tesk
