/*
 * Keeps the app's connection state, records its changes and runs the tunnel operations one at a
 * time under locks. Preferences and analytics are looked up on first use, and the routing and DNS
 * modes are read from the store when first asked for. The setters that publish skip a value that
 * is both unchanged and already recorded, otherwise they update the field and pass it to
 * analytics. The public tunnel operations hold no tunnel logic: each takes its lock and awaits the
 * matching body of the current TunnelOperations object. Internet test answers come back through
 * recordTunnelProbe and keepFastestProbe, which file results under the current node's key.
 */
#include "connection/app_context.h"

#include "connection/host_lookup.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QHostAddress>
#include <QStringDecoder>

namespace tesk {
namespace {

// Whatever the body throws ends here as a debug line, so awaiting connect() or its siblings
// returns normally even when the body failed; callers have to read the state to learn the outcome.
template <typename Body> QCoro::Task<> runGuarded(const char* operation, Body body) {
    try {
        co_await body();
    } catch (...) {
        logDebug(QString::fromLatin1(operation) + QStringLiteral(": ") +
                 describeError(std::current_exception()));
    }
}

// One shared instance stands in wherever no operations are set. It keeps operations_ non-null,
// which the locked wrappers and tunnelOperations() rely on when they dereference it.
std::shared_ptr<TunnelOperations> idleOperations() {
    static const auto operations = std::make_shared<TunnelOperations>();
    return operations;
}

} // namespace

QString fromNativeString(const char* text) {
    if (!text)
        throw std::runtime_error("the native library returned no text");
    const QByteArray bytes(text);
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work on the conversion to QString, so hasError() means something only
    // after this line.
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error("the native library returned malformed UTF-8");
    return decoded;
}

// --- TunnelOperations: bodies that do nothing until the connection layer provides its own ---

TunnelOperations::~TunnelOperations() = default;

QCoro::Task<> TunnelOperations::pushTunnelPropertiesLocked(AppContext&) {
    return doneTask();
}

QCoro::Task<> TunnelOperations::connectLocked(AppContext&, bool) {
    return doneTask();
}

QCoro::Task<> TunnelOperations::disconnectLocked(AppContext&, bool) {
    return doneTask();
}

QCoro::Task<> TunnelOperations::setTunnelOptionLocked(AppContext&, QString, QString,
                                                      std::optional<QString>) {
    return doneTask();
}

QCoro::Task<> TunnelOperations::applyRoutingModeLocked(AppContext&, bool) {
    return doneTask();
}

QCoro::Task<> TunnelOperations::applyNodeSettingsLocked(AppContext&, std::optional<Json>) {
    return doneTask();
}

QCoro::Task<> TunnelOperations::runInternetTest(AppContext&, bool) {
    return doneTask();
}

// --- AppContext ---

AppContext::AppContext(QObject* parent) : ConnectionState(parent), operations_(idleOperations()) {}

AppContext::~AppContext() = default;

std::shared_ptr<PreferenceStore> AppContext::preferences() {
    if (!preferences_) {
        preferences_ = registry().get<PreferenceStore>();
        if (!preferences_)
            preferences_ = preferenceStoreInstance();
    }
    // The pointer is kept from the first call on, so a store registered later is not picked up by
    // this context.
    return preferences_;
}

// A missing service is not remembered: the registry is asked again at each call until one is
// registered, and the result can be null until then.
std::shared_ptr<AnalyticsService> AppContext::analytics() {
    if (!analytics_)
        analytics_ = registry().get<AnalyticsService>();
    return analytics_;
}

// False also when there is no analytics service, so the setters that test this do not take their
// early return then.
bool AppContext::analyticsRecords(const char* property) {
    auto service = analytics();
    return service && service->userProperties().contains(property);
}

void AppContext::publish(const char* property, const QString& value) {
    if (auto service = analytics())
        detach(service->setUserProperty(QString::fromLatin1(property), value));
}

QCoro::Task<> AppContext::waitNativeReady() {
    if (!nativeReady_)
        co_return;
    // Awaited without a copy of its own: a readiness nobody can complete any more (its timer
    // dropped at shutdown) ends this wait instead of parking it for ever.
    co_await *nativeReady_;
}

bool AppContext::isGlobalMode() {
    if (!globalModeRead_) {
        // Raised before the read, so the store is asked only once. A PreferenceTypeError leaves
        // the stored value empty and the mode becomes global.
        globalModeRead_ = true;
        try {
            storedGlobalMode_ = preferences()->getBoolPreference(keys::globalMode);
        } catch (const PreferenceTypeError&) {
        }
        globalMode_ = storedGlobalMode_.value_or(true);
    }
    return globalMode_;
}

QString AppContext::dnsMode() {
    if (!dnsModeRead_) {
        dnsModeRead_ = true;
        try {
            storedDnsMode_ = preferences()->getStringPreference(keys::dnsMode);
        } catch (const PreferenceTypeError&) {
        }
        // Only a missing value becomes "hide"; a stored empty string stays as it is and means off.
        dnsMode_ = storedDnsMode_.value_or(QStringLiteral("hide"));
    }
    return dnsMode_;
}

bool AppContext::isConnected() const {
    // With disconnectOnFailure unset, a tunnel whose test failed still counts as connected; with
    // it set, the same state gives false.
    if (!internetTestSettings().disconnectOnFailure)
        return tunneled_;
    return tunneled_ && internetState_ == InternetState::Verified;
}

bool AppContext::isConnectedAndVerified() const {
    return tunneled_ && internetState_ == InternetState::Verified;
}

bool AppContext::isConnectedButUnverified() const {
    return tunneled_ && internetState_ != InternetState::Verified;
}

// Missing settings count as empty text, so a context without a node yields "||". The probe results
// are filed under this key.
QString AppContext::nodeSettingsKey() const {
    return nodeSettings_.value(QStringLiteral("ip")) + u'|' +
           nodeSettings_.value(QStringLiteral("hive")) + u'|' +
           nodeSettings_.value(QStringLiteral("port"));
}

bool AppContext::prefersProxyMode() {
    if (!isGlobalMode())
        return true;
    const auto& identity = deviceIdentity();
    return identity.usesProxyOnlyLoop() || identity.arm64Machine;
}

void AppContext::setTunneled(bool tunneled) {
    const bool flipped = tunneled != tunneled_;
    if (flipped || !analyticsRecords("tunneled")) {
        tunneled_ = tunneled;
        publish("tunneled", tunneled ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Off means untested, even when the flag was already off; the core's word on the node
    // belonged to the connection that went.
    if (!tunneled) {
        setInternetState(InternetState::Untested);
        nodeReportedFailing_ = false;
    }
    // Emitted last, so a slot that reads the context after a switch-off already finds the internet
    // state at Untested.
    if (flipped)
        emit tunneledChanged(tunneled);
}

void AppContext::setNodeReportedFailing(bool failing) {
    // The new value is stored before the signal goes out, and only a step from false to true
    // emits. A repeated true stays silent until the flag has been cleared, here or by
    // setTunneled(false).
    if (std::exchange(nodeReportedFailing_, failing) != failing && failing)
        emit nodeStoppedAnswering();
}

void AppContext::setInternetTestsInFlight(int count) {
    if (count == internetTestsInFlight_)
        return;
    internetTestsInFlight_ = count;
    emit internetTestsInFlightChanged(count);
}

void AppContext::setInternetState(InternetState state) {
    // An unchanged state is still written while either record lacks it, so a first call with
    // Untested records 0.
    if (state == internetState_ && analyticsRecords("connected") &&
        logAttributes().contains("connected"))
        return;
    internetState_ = state;
    const int value = int(state);
    publish("connected", QString::number(value));
    setLogAttributes(Json{{"connected", value}});
}

void AppContext::setGlobalMode(bool global) {
    // isGlobalMode() runs first and performs the one-time read. Without it, a later first read
    // would overwrite the mode set here with the stored one.
    if (global == isGlobalMode() && analyticsRecords("global_mode") &&
        logAttributes().contains("global_mode"))
        return;
    globalMode_ = global;
    detach(preferences()->setPreference(keys::globalMode, global));
    publish("global_mode", global ? QStringLiteral("true") : QStringLiteral("false"));
    setLogAttributes(Json{{"global_mode", global}});
    emit changed();
}

void AppContext::setDnsMode(const QString& mode) {
    if (mode == dnsMode() && analyticsRecords("dns_mode"))
        return;
    dnsMode_ = mode;
    detach(preferences()->setPreference(keys::dnsMode, toStd(mode)));
    publish("dns_mode", mode);
}

Json AppContext::recordTunnelProbe(const QString& host, std::function<void()> callback,
                                   qint64 startMs) {
    // A request started at 1000 and answered at 1250 is recorded with a duration of 250.
    Json record = {{"host", toStd(host)}, {"duration", Clock::nowMs() - startMs}};
    // Of several answers, the first turns the state to Verified; the later ones fail this test and
    // only run their callback and return their record.
    if (tunneled_ && internetState_ != InternetState::Verified) {
        setInternetState(InternetState::Verified);
        probeResults_.insert(nodeSettingsKey(), record);
        emit changed();
    }
    if (callback)
        callback();
    return record;
}

QCoro::Task<> AppContext::keepFastestProbe(std::vector<Json> records) {
    const QString key = nodeSettingsKey();
    std::optional<Json> current;
    QString currentHost;
    qint64 currentDuration = 0;
    const auto stored = probeResults_.constFind(key);
    if (stored != probeResults_.constEnd() && stored->is_object()) {
        current = *stored;
        currentHost = jsonTextOrEmpty(*stored, "host");
        currentDuration = jsonWholeNumber(stored->value("duration", Json())).value_or(0);
    }
    for (const Json& record : records) {
        if (!record.is_object() || record.empty())
            continue;
        const auto duration = jsonWholeNumber(record.value("duration", Json()));
        if (!duration)
            continue;
        // A tie keeps the earlier record. With 180 stored and answers of 200, 150 and 170, only
        // 150 replaces it. A current record without a host or a positive duration gives way to the
        // next one that has a duration.
        if (!currentHost.isEmpty() && currentDuration > 0 && *duration >= currentDuration)
            continue;
        current = record;
        currentHost = jsonTextOrEmpty(record, "host");
        currentDuration = *duration;
    }
    if (current && current->is_object())
        probeResults_.insert(key, *current);
    co_return;
}

void AppContext::refreshConnectionState(std::optional<bool> tunneled, bool startTest, bool notify) {
    // Applied first, so the test below depends on the new flag: passing false never starts one.
    if (tunneled)
        setTunneled(*tunneled);
    if (startTest && tunneled_) {
        // An untested connection counts as verified while its first test runs, so isConnected()
        // does not report false in the meantime.
        if (internetState_ == InternetState::Untested && internetTestsInFlight_ == 0)
            setInternetState(InternetState::Verified);
        detach(operations_->runInternetTest(*this, false));
    }
    if (notify)
        emit changed();
}

QCoro::Task<std::optional<QString>> AppContext::readCoreDeviceId() {
    try {
        // An unbound slot, a null pointer and malformed UTF-8 all throw inside this try and come
        // out as no identifier.
        co_return fromNativeString(native_.GetDeviceID());
    } catch (...) {
        logDebug(QStringLiteral("_getDeviceID: ") + describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> AppContext::resolveHostAddresses(QString host) {
    QHostAddress literal;
    if (literal.setAddress(host))
        co_return QStringList{literal.toString()};
    if (host.trimmed().isEmpty())
        co_return QStringList();
    co_return co_await lookUpHostAddresses(host);
}

QCoro::Task<> AppContext::pushTunnelProperties() {
    // The guard lives in this coroutine's frame, so the lock is held until the body has finished.
    // connect() and disconnect() take the same lock and wait their turn.
    auto guard = co_await connectionLock_.acquire();
    // Read after the lock is taken, so a queued call uses the operations in force when its turn
    // comes. The copy keeps them alive if setTunnelOperations() replaces them meanwhile.
    auto operations = operations_;
    auto body = [&] { return operations->pushTunnelPropertiesLocked(*this); };
    co_await runGuarded("pushTunnelProperties", body);
}

QCoro::Task<> AppContext::connect(bool reconnect) {
    auto guard = co_await connectionLock_.acquire();
    auto operations = operations_;
    auto body = [&] { return operations->connectLocked(*this, reconnect); };
    co_await runGuarded("connect", body);
}

QCoro::Task<> AppContext::disconnect(bool notify) {
    auto guard = co_await connectionLock_.acquire();
    auto operations = operations_;
    auto body = [&] { return operations->disconnectLocked(*this, notify); };
    co_await runGuarded("disconnect", body);
}

// The texts are taken by value because they must outlast the wait for the lock; the lambda refers
// to the copies in this frame.
QCoro::Task<> AppContext::setTunnelOption(QString name, QString value,
                                          std::optional<QString> previous) {
    auto guard = co_await optionLock_.acquire();
    auto operations = operations_;
    auto body = [&] { return operations->setTunnelOptionLocked(*this, name, value, previous); };
    co_await runGuarded("setTunnelOption", body);
}

QCoro::Task<> AppContext::applyRoutingMode(bool restart) {
    auto guard = co_await routingLock_.acquire();
    auto operations = operations_;
    auto body = [&] { return operations->applyRoutingModeLocked(*this, restart); };
    co_await runGuarded("applyRoutingMode", body);
}

// Shares the routing lock with applyRoutingMode(), so a node change and a mode change never
// overlap.
QCoro::Task<> AppContext::applyNodeSettings(std::optional<Json> node) {
    auto guard = co_await routingLock_.acquire();
    auto operations = operations_;
    auto body = [&] { return operations->applyNodeSettingsLocked(*this, node); };
    co_await runGuarded("applyNodeSettings", body);
}

void AppContext::setTunnelOperations(std::shared_ptr<TunnelOperations> operations) {
    operations_ = operations ? std::move(operations) : idleOperations();
}

void registerAppContext(std::shared_ptr<AppContext> context, ServiceRegistry& services) {
    // Copies the pointer, and must come before the next line moves it away. Both types then lead
    // to the same object.
    services.replaceSingleton<ConnectionState>(context);
    services.replaceSingleton(std::move(context));
}

void registerAppContext(std::shared_ptr<AppContext> context) {
    registerAppContext(std::move(context), registry());
}

} // namespace tesk
