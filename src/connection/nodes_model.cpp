/*
 * Keeps the node list, the region names and weights and the selected node in memory, and saves
 * what it fetches or selects in the secure store. The constructor restores the saved selection;
 * loadNodes fetches the list, files it by tier and region and checks the selection against it.
 * That check may probe the node, and its result can start a silent automatic selection within the
 * region. Selecting and clearing both go through setSelection, which applies changed connection
 * values. The model may be destroyed during any wait, so coroutines check a QPointer before they
 * touch it again.
 */
#include "connection/nodes_model.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/refresh_bookkeeping.h"
#include "connection/app_context.h"
#include "connection/country_source.h"
#include "connection/node_endpoints.h"
#include "connection/node_probe.h"
#include "connection/node_session.h"
#include "core/app_globals.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"

#include <QRegularExpression>

#include <algorithm>

namespace tesk {
namespace {

const QString kNodeListKey = QStringLiteral("node_list");
const QString kRegionsKey = QStringLiteral("node_regions");
const QString kExtrasSuffix = QStringLiteral("_misc");
const QString kBrandFlagTemplate = QStringLiteral("assets/images/alias/{{source}}/flag.png");

// A country code goes into an asset path only as a plain lower-case word.
bool isPlainCode(const QString& code) {
    // The + refuses an empty code, and capitals, slashes and dots fail too: "us" passes, "US" and
    // "../us" do not.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_]+$"));
    return plain.match(code).hasMatch();
}

QString flagPathOf(const QString& code) {
    return QStringLiteral("assets/images/flag/") + code + QStringLiteral(".png");
}

// The values a node's connection depends on; a missing node has none of them.
struct ConnectionValues {
    std::optional<QString> ip, port, host, tlsMode, dnsProtocol;
    std::optional<bool> ipv6;
    // An unset value differs from a set one, so ipv6 going from unset to false counts as a change.
    bool operator==(const ConnectionValues&) const = default;
};

ConnectionValues connectionValues(const std::optional<NodeSelection>& selection) {
    if (!selection || !selection->selected)
        return {};
    const Node& node = *selection->selected;
    return {node.ip, node.port, node.host, node.tlsMode, node.dnsProtocol, node.ipv6Enable};
}

QSet<QString> keysOf(const Json& map) {
    QSet<QString> keys;
    if (map.is_object()) {
        for (auto it = map.begin(); it != map.end(); ++it)
            keys.insert(fromStd(it.key()));
    }
    return keys;
}

// Nests the names as language, then region code, then name: the same shape loadRegionNamesInto
// reads back from the store.
Json namesJson(const TranslationTable& table) {
    Json all = Json::object();
    for (auto language = table.begin(); language != table.end(); ++language) {
        Json names = Json::object();
        for (auto it = language->begin(); it != language->end(); ++it)
            names[toStd(it.key())] = toStd(it.value());
        all[toStd(language.key())] = names;
    }
    return all;
}

} // namespace

// Writes the three keys restoreNodeSelection reads. A selection without a node gets a null
// "selected", which is restored as a selection without a node.
Json selectionToJson(const NodeSelection& selection) {
    return Json{{"type", toStd(selection.type)},
                {"region", toStd(selection.region)},
                {"selected", selection.selected ? nodeToJson(*selection.selected) : Json(nullptr)}};
}

NodesModel::NodesModel(NodesModelServices services, QObject* parent)
    : QObject(parent), client_(std::move(services.client)), context_(std::move(services.context)),
      store_(std::move(services.store)), session_(std::move(services.session)),
      country_(std::move(services.country)), screens_(std::move(services.screens)) {
    // Starts the lookup so that regionFlagAsset finds the brand's flag once it is resolved.
    brandAssetPath(kBrandFlagTemplate);
    // The completer is a parameter, not a capture: a coroutine lambda's captures live in the
    // closure, which is gone when the constructor returns, while the lookup may still be waiting.
    auto resolveFlag = [](Completer<std::optional<QString>> done) -> QCoro::Task<> {
        done.complete(co_await resolveAppIconAsset(kBrandFlagTemplate));
    };
    detach(resolveFlag(brandFlag_));
    detach(restoreNodeSelection());
}

NodesModel::~NodesModel() {
    // Their answers would find nobody: the probe worker drops their connections now.
    for (const std::shared_ptr<ProbeCancel>& cancel : std::as_const(probeCancels_))
        cancel->cancel();
}

std::optional<Json> NodesModel::selectedNodeJson() const {
    if (!selection_ || !selection_->selected)
        return std::nullopt;
    return nodeToJson(*selection_->selected);
}

QObject* NodesModel::currentScreen() const {
    return screens_ ? screens_->currentScreen() : nullptr;
}

// The answer order also lists regions that have only disabled nodes, so codes absent from
// `regions` are passed over. With the order jp, us, de and `regions` holding de and us, the result
// is us; the fallback to the first key would have given de.
QString NodesModel::firstInAnswerOrder(const QString& tier, const RegionNodes& regions) const {
    for (const QString& code : answerOrder_.value(tier)) {
        if (regions.contains(code))
            return code;
    }
    return regions.isEmpty() ? QString() : regions.firstKey();
}

QString NodesModel::countryCode() const {
    return country_ ? country_->countryCode() : QString();
}

// Rebuilds every index from the whole list, so nodes the server dropped disappear. Entries that
// are no objects, or lack a type or region, stay in rawNodes_ but are not filed.
void NodesModel::keepNodeList(const Json& list) {
    rawNodes_ = list;
    enabled_.clear();
    disabled_.clear();
    answerOrder_.clear();
    QSet<QString> regions;
    for (const Json& entry : list) {
        if (!entry.is_object())
            continue;
        const Node node = parseNode(entry);
        if (!node.type || !node.region)
            continue;
        (node.disable ? disabled_ : enabled_)[*node.type][*node.region].push_back(node);
        // Enabled and disabled nodes both count here, and a region keeps the place of its first
        // entry.
        QStringList& order = answerOrder_[*node.type];
        if (!order.contains(*node.region))
            order << *node.region;
        regions.insert(*node.region);
    }
    // Only regions absent from the previous list have their flag asset looked up; the misses are
    // kept across lists, by country code and not by region code.
    const QSet<QString> added = regions - knownRegions_;
    knownRegions_ = regions;
    for (const QString& region : added) {
        const QString code = countryCodeOfRegion(region, true);
        if (isPlainCode(code) && !assetExists(flagPathOf(code)))
            regionsWithoutFlag_.insert(code);
    }
}

// Brings the node list up to date and then the selection, in that order, because
// revalidateSelection looks the node up in the lists keepNodeList has just filled. A list that
// needs no refresh still has the selection checked against it.
QCoro::Task<> NodesModel::loadNodes(std::optional<std::chrono::milliseconds> maxAge, bool forced,
                                    bool probeSelected) {
    QPointer<NodesModel> guard(this);
    // Taken before the waits, so the region names are loaded for the language that was current
    // when the load began.
    const QString language = appGlobals().currentLanguage;
    bool regionsChanged = false;
    RefreshQuery query;
    query.maxAge = maxAge;
    query.compareServerTime = !forced;
    query.keepWhenUnknown = false;
    if (!needsRefresh(*client_, kNodeListKey, query)) {
        co_await revalidateSelection(probeSelected, true);
    } else {
        try {
            setLoading(*client_, kNodeListKey, true);
            QString token;
            QString userType;
            // With no screen mounted the list is asked for with an empty token and user type, even
            // if a user exists.
            if (session_ && currentScreen()) {
                const std::optional<User> user = session_->user();
                token = user ? user->token : QString();
                userType = session_->userType();
                if (session_->isAdmin())
                    userType += QStringLiteral("-admin");
            }
            if (country_) {
                // Waits for detection only when there is no country at all to send and the choice
                // is automatic. Otherwise a missing detected country is looked up alongside the
                // fetch.
                if (country_->countryCode().isEmpty() && country_->isAutomatic())
                    co_await country_->detectCountry();
                else if (country_->detectedCountryCode().isEmpty())
                    detach(country_->detectCountry());
            }
            if (!guard)
                co_return;
            // Remembered to be compared after the fetch. If it was empty here and detection yields
            // "DE" meanwhile, the list was asked for the wrong country and is loaded again,
            // forced.
            const QString country = countryCode();
            const Json list = co_await fetchNodes(client_, token, userType, country, store_);
            if (!guard)
                co_return;
            detach(secureWrite(toJsonText(list), keys::nodes, store_));
            markRefreshed(*client_, kNodeListKey);
            const QSet<QString> before = knownRegions_;
            keepNodeList(list);
            // The first list is no change: with nothing known before, there are no older names to
            // replace.
            regionsChanged = !before.isEmpty() && before != knownRegions_;
            co_await revalidateSelection(probeSelected, true);
            if (!guard)
                co_return;
            setLoading(*client_, kNodeListKey, false);
            const QString now = countryCode();
            if (now != country && !now.isEmpty())
                co_await loadNodes(std::nullopt, true, probeSelected);
            else
                notifyListeners();
        } catch (...) {
            if (!guard)
                co_return;
            setLoading(*client_, kNodeListKey, false);
            notifyListeners();
        }
    }
    if (!guard)
        co_return;
    // Reached after a failed fetch too, with regionsChanged still false unless the new list had
    // already been taken in.
    detach(loadRegionNames(regionsChanged, language));
    detach(loadRegionExtras());
}

QCoro::Task<> NodesModel::loadRegionNames(bool forced, std::optional<QString> language) {
    co_await loadRegionNamesInto(forced, language.value_or(appGlobals().currentLanguage), nullptr);
}

// Fetches one language's names, then calls itself for the other languages whose stored names cover
// different regions. `stored` is null for the outermost call, which alone reads the saved table
// and writes it back; the nested calls add their names to the shared copy.
QCoro::Task<> NodesModel::loadRegionNamesInto(bool forced, QString language,
                                              std::shared_ptr<Json> stored) {
    RefreshQuery query;
    query.scope = language;
    // `forced` changes only this field, so a forced call can still return just below.
    query.keepWhenUnknown = !forced;
    if (!needsRefresh(*client_, kRegionsKey, query))
        co_return;
    QPointer<NodesModel> guard(this);
    const bool outermost = !stored;
    try {
        setLoading(*client_, kRegionsKey, true);
        const Json names = co_await fetchRegionNames(client_, language, store_);
        if (!guard)
            co_return;
        // Only text values are kept in memory, while the stored table gets the answer as it came.
        TextMap kept;
        for (auto it = names.begin(); it != names.end(); ++it) {
            if (it->is_string())
                kept.insert(fromStd(it.key()), fromStd(it->get<std::string>()));
        }
        regionNames_.insert(language, kept);
        markRefreshed(*client_, kRegionsKey, {.scope = language});
        setLoading(*client_, kRegionsKey, false);
        // Listeners get the new names before the store is read and the other languages are
        // fetched.
        notifyListeners();

        if (outermost) {
            const std::optional<Json> read = co_await secureReadJson(keys::regionNames, store_);
            if (!guard)
                co_return;
            stored = std::make_shared<Json>(read.value_or(Json()));
        }
        if (stored->is_object()) {
            (*stored)[toStd(language)] = names;
            const QSet<QString> codes = keysOf(names);
            for (const QString& other : supportedLanguages()) {
                if (!apiEnvironment().hostChosen)
                    break;
                const auto it = stored->find(toStd(other));
                // Compares region codes, not names: if this answer has us and jp and the stored
                // language only us, that language is fetched again. The lookup is repeated on each
                // pass because nested calls insert into the same table. A nested call catches its
                // own failure, so the next language still gets its turn.
                if (it == stored->end() || !it->is_object() || keysOf(*it) != codes)
                    co_await loadRegionNamesInto(false, other, stored);
                if (!guard)
                    co_return;
            }
        }
        if (outermost) {
            // Without a saved table the other languages are skipped and the names held in memory
            // become the first one.
            const Json written = stored->is_object() ? *stored : namesJson(regionNames_);
            detach(secureWrite(toJsonText(written), keys::regionNames, store_));
        }
    } catch (...) {
        if (guard)
            setLoading(*client_, kRegionsKey, false);
    }
}

QCoro::Task<> NodesModel::loadRegionExtras() {
    RefreshQuery query;
    query.suffix = kExtrasSuffix;
    if (!needsRefresh(*client_, kRegionsKey, query))
        co_return;
    QPointer<NodesModel> guard(this);
    // A key of its own keeps this load's loading mark apart from that of the region names, which
    // may be loading at the same time.
    const QString key = kRegionsKey + kExtrasSuffix;
    try {
        setLoading(*client_, key, true);
        const Json extras = co_await fetchRegionExtras(client_, store_);
        if (!guard)
            co_return;
        detach(secureWrite(toJsonText(extras), keys::regionExtras, store_));
        markRefreshed(*client_, kRegionsKey, {.suffix = kExtrasSuffix});
        setLoading(*client_, key, false);
        regionWeights_.clear();
        for (auto it = extras.begin(); it != extras.end(); ++it) {
            bool ok = false;
            const int weight = jsonTextOrEmpty(it.value(), "weight").toInt(&ok);
            // A weight that is no whole number counts as 0: "12" gives 12, "high" gives 0.
            regionWeights_.insert(fromStd(it.key()), ok ? weight : 0);
        }
        notifyListeners();
    } catch (...) {
        if (guard)
            setLoading(*client_, key, false);
    }
}

// Checks the selected node against the current lists and, with `probe`, against the node itself.
// `clearWhenEmpty` decides whether a tier without nodes costs the user the selection; loadNodes
// passes true.
QCoro::Task<> NodesModel::revalidateSelection(bool probe, bool clearWhenEmpty) {
    if (!selection_)
        co_return;
    // A copy, because clearing or selecting below replaces selection_ while the type, region and
    // old node are still needed.
    const NodeSelection selection = *selection_;
    RegionNodes candidates = enabled_.value(selection.type);
    // Admins may keep a disabled node, so for them the disabled nodes are appended region by
    // region.
    if (session_ && currentScreen() && session_->isAdmin()) {
        const RegionNodes disabled = disabled_.value(selection.type);
        for (auto it = disabled.begin(); it != disabled.end(); ++it)
            candidates[it.key()] += it.value();
    }
    if (candidates.isEmpty()) {
        if (clearWhenEmpty)
            co_await clearNodeSelection();
        co_return;
    }
    const QList<Node> region = candidates.value(selection.region);
    if (region.isEmpty() || !selection.selected) {
        co_await clearNodeSelection();
        co_return;
    }
    const Node& old = *selection.selected;
    const auto found = std::find_if(region.begin(), region.end(),
                                    [&old](const Node& node) { return isSameNode(node, old); });
    QPointer<NodesModel> guard(this);
    if (found == region.end()) {
        co_await clearNodeSelection();
        if (guard && probe)
            startSilentIfIdle(selection.type, selection.region, region);
        co_return;
    }
    Node current = *found;
    // These three come from the selection and not from the list, since a probe can have settled
    // other values, which onProbedSelection saves.
    current.tlsMode = old.tlsMode;
    current.dnsProtocol = old.dnsProtocol;
    current.ipv6Enable = old.ipv6Enable;
    if (current.disable != old.disable) {
        co_await selectNode(selection.type, selection.region, current);
        if (!guard)
            co_return;
    }
    if (!probe || autoSelectRunning())
        co_return;

    const int count = int(region.size());
    auto onAnswer = [guard, current, count](const Node& probed, int delay) {
        if (guard)
            guard->onProbedSelection(probed, current, delay, count);
    };
    auto onFailure = [guard, selection, region](std::exception_ptr) {
        if (!guard)
            return;
        // Takes its values as parameters because the closure ends before the coroutine does.
        auto clearAndRetry = [](QPointer<NodesModel> model, NodeSelection lost,
                                QList<Node> nodes) -> QCoro::Task<> {
            co_await model->clearNodeSelection();
            // A region of one node holds just the one that failed, so there is nothing else to
            // try.
            if (model && nodes.size() > 1)
                model->startSilentIfIdle(lost.type, lost.region, nodes);
        };
        detach(clearAndRetry(guard, selection, region));
    };
    detach(probeNode(old, onAnswer, onFailure, true, ProbeCaller::Selection));
}

// Handles the answer of the probe started by revalidateSelection. An answer for a node that is no
// longer selected is dropped.
void NodesModel::onProbedSelection(const Node& probed, const Node& revalidated, int delay,
                                   int candidates) {
    if (!selection_ || !selection_->selected || !isSameNode(probed, *selection_->selected))
        return;
    // A positive delay with 3 candidates starts a silent selection among the region's enabled
    // nodes; with 1 candidate, or while tunneled, the node stays and only changed connection
    // values are saved.
    if (delay > 0 && candidates > 1 && !autoSelectRunning() && !context_->isTunneled()) {
        const RegionNodes region = enabled_.value(selection_->type);
        startSilentIfIdle(selection_->type, selection_->region, region.value(selection_->region));
        return;
    }
    if (probed.dnsProtocol != revalidated.dnsProtocol || probed.tlsMode != revalidated.tlsMode ||
        probed.ipv6Enable != revalidated.ipv6Enable)
        detach(selectNode(selection_->type, selection_->region, probed));
}

void NodesModel::startSilentIfIdle(QString tier, QString region, QList<Node> nodes) {
    if (!autoSelectRunning())
        detach(startAutoSelect(std::move(tier), std::move(region), std::move(nodes)));
}

QCoro::Task<> NodesModel::restoreNodeSelection() {
    QPointer<NodesModel> guard(this);
    try {
        const std::optional<Json> stored = co_await secureReadJson(keys::selectedNode, store_);
        if (guard && stored && stored->is_object() && stored->contains("selected")) {
            NodeSelection selection;
            selection.type = jsonTextOrEmpty(*stored, "type");
            selection.region = jsonTextOrEmpty(*stored, "region");
            const Json& node = (*stored)["selected"];
            if (node.is_object())
                selection.selected = parseNode(node);
            setSelection(selection);
            co_await revalidateSelection(true);
            if (guard)
                notifyListeners();
        }
    } catch (...) {
    }
    // Completed after a failed read or an empty store as well, so whoever waits for the restore is
    // released.
    if (guard)
        restored_.complete();
}

// Analytics follow every change, but settings are applied only outside a tunnel and only when a
// connection value differs: a node that merely changed its name applies nothing.
void NodesModel::setSelection(std::optional<NodeSelection> selection) {
    const ConnectionValues before = connectionValues(selection_);
    selection_ = std::move(selection);
    if (auto analytics = context_->analytics()) {
        const std::optional<Node>& node = selection_ ? selection_->selected : std::nullopt;
        detach(analytics->setUserProperty(QStringLiteral("node_name"),
                                          node ? node->name.value_or(QString()) : QString()));
        detach(analytics->setUserProperty(QStringLiteral("node_type"),
                                          node ? node->type.value_or(QString()) : QString()));
    }
    if (context_->isTunneled())
        return;
    if (connectionValues(selection_) != before)
        detach(context_->applyNodeSettings());
}

// Saves only after the settings were applied. If that throws, the result is false and nothing is
// saved, though the selection in memory has already changed.
QCoro::Task<bool> NodesModel::selectNode(QString tier, QString region, Node node) {
    QPointer<NodesModel> guard(this);
    try {
        setSelection(NodeSelection{tier, region, node});
        co_await context_->applyNodeSettings();
        // The selection may have been cleared during the wait. What is saved is the one current
        // now, not the arguments.
        if (!guard || !selection_)
            co_return false;
        detach(secureWrite(toJsonText(selectionToJson(*selection_)), keys::selectedNode, store_));
        notifyListeners();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Does nothing until a host is chosen, so callers cannot count on the selection being gone
// afterwards.
QCoro::Task<> NodesModel::clearNodeSelection() {
    if (!apiEnvironment().hostChosen)
        co_return;
    QPointer<NodesModel> guard(this);
    try {
        detach(context_->disconnect());
        setSelection(std::nullopt);
        co_await secureWrite(std::nullopt, keys::selectedNode, store_);
        if (guard)
            notifyListeners();
    } catch (...) {
    }
}

// Falls back to the brand's flag when the code cannot go into a path or keepNodeList found no
// asset for it.
QString NodesModel::regionFlagAsset(const QString& regionCode) const {
    const QString code = countryCodeOfRegion(regionCode, true);
    if (isPlainCode(code) && !regionsWithoutFlag_.contains(code))
        return flagPathOf(code);
    return brandAssetPath(kBrandFlagTemplate);
}

} // namespace tesk
