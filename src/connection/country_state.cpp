/*
 * Keeps the user's current and detected country and finds the detected one through web lookups.
 * The values are loaded from the preference store on first use; where a setter saves, it has
 * changed the members first, since the stored text is built from them. A detection tries the JSON
 * service, falls back to asking for the address and then its country, and hands a usable code to
 * takeDetectedCountry(). The tunnel is looked at before each request and again before that code is
 * taken.
 */
#include "connection/country_state.h"

#include <QPointer>

#include "api/refresh_bookkeeping.h"
#include "api/sending.h"
#include "connection/app_context.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/settings.h"
#include "core/stored_keys.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace tesk {
namespace {

const QString kAutomaticWord = QStringLiteral("auto");
// A repeat of the same detection within this time leaves "lastCCC" as it was.
constexpr qint64 kRepeatWindowMs = 3000;

// The fields of the JSON service's answer that go to the log attributes.
constexpr const char* kIpDetailsFields[] = {"ip", "hostname", "city", "region", "country", "org"};

// The address in its canonical text when `text` is one public address as the bare-IP service
// gives it (no scope, no port, no path); none otherwise. Only that canonical text goes into the
// next request's path.
std::optional<QString> canonicalIpAddress(const QString& text) {
    // Going through QHostAddress turns spelling variants into one text: "2001:DB8:0:0:0:0:0:1"
    // becomes "2001:db8::1". An address with a scope, such as "fe80::1%eth0", is refused.
    QHostAddress address;
    if (text.isEmpty() || !address.setAddress(text) || !address.scopeId().isEmpty())
        return std::nullopt;
    return address.toString();
}

} // namespace

CountryLookupSettings CountryLookupSettings::fromSettings() {
    const Settings& values = settings();
    CountryLookupSettings lookups;
    lookups.ipDetailsUrl = values.text("ipDetailsUrl");
    lookups.publicIpUrl = values.text("publicIpUrl");
    lookups.ipCountryUrl = values.text("ipCountryUrl");
    // A missing, non-integer, zero or negative limit keeps the default of 10000 ms.
    const Json& limit = values.value("ipLookupTimeoutMs");
    if (limit.is_number_integer() && limit.get<qint64>() > 0)
        lookups.timeout = std::chrono::milliseconds(limit.get<qint64>());
    return lookups;
}

bool isCountryCode(const QString& code) {
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{2,3}$"));
    return letters.match(code).hasMatch();
}

CountryState::CountryState(std::shared_ptr<AppContext> context, std::shared_ptr<ApiClient> client,
                           std::shared_ptr<PreferenceStore> preferences,
                           CountryLookupSettings lookups, QObject* parent)
    : QObject(parent), context_(std::move(context)), client_(std::move(client)),
      preferences_(std::move(preferences)), lookups_(std::move(lookups)) {}

CountryState::~CountryState() = default;

void CountryState::load() {
    if (loaded_)
        return;
    loaded_ = true;
    std::optional<QString> stored;
    try {
        stored = preferences_->getStringPreference(keys::countryCode);
    } catch (const PreferenceTypeError&) {
    }
    // "DE_US" gives current DE, detected US and manual mode; "US_auto" gives US for both codes,
    // since automatic mode stores no separate detected code. A lone "DE" is manual with nothing
    // detected. With no stored text, or a value of the wrong type, the mode is automatic and both
    // codes stay empty.
    const QStringList parts = stored.value_or(QString()).split(u'_');
    current_ = parts.value(0);
    automatic_ = !stored || parts.contains(kAutomaticWord);
    if (parts.size() >= 2)
        detected_ = parts.at(1) == kAutomaticWord ? current_ : parts.at(1);
}

QString CountryState::countryCode() {
    load();
    return current_;
}

QString CountryState::detectedCountryCode() {
    load();
    return detected_;
}

bool CountryState::isAutomatic() {
    load();
    return automatic_;
}

void CountryState::setCountryAutomatic(bool automatic) {
    load();
    if (automatic == automatic_)
        return;
    // Changed before saving because the stored text depends on it: with US current and detected,
    // turning automatic off stores "US_US" in place of "US_auto". The current code does not move
    // here.
    automatic_ = automatic;
    detach(saveCountryPreference());
    if (context_) {
        if (auto analytics = context_->analytics())
            detach(analytics->setUserProperty(QStringLiteral("country_manual"), QString()));
    }
    setLogAttributes(Json{{"country_manual", nullptr}});
    emit changed();
}

bool CountryState::tunneled() const {
    return context_ && context_->isTunneled();
}

QCoro::Task<> CountryState::saveCountryPreference() {
    load();
    const QString value = current_ + u'_' + (automatic_ ? kAutomaticWord : detected_);
    co_await preferences_->setPreference(keys::countryCode, toStd(value));
}

void CountryState::publishAttribute(const char* name, const QString& value) {
    if (context_) {
        if (auto analytics = context_->analytics())
            detach(analytics->setUserProperty(QString::fromLatin1(name), value));
    }
    setLogAttributes(Json{{name, toStd(value)}});
}

void CountryState::setCountryCode(const QString& code) {
    load();
    // The same code again returns early, so repeated detections of one country neither invalidate
    // the node list nor emit changed().
    if (code == current_)
        return;
    current_ = code;
    detach(saveCountryPreference());
    publishAttribute("country_manual", code);
    if (client_)
        markRefreshed(*client_, QStringLiteral("node_list"), {.invalidate = true});
    emit changed();
}

void CountryState::setDetectedCountry(const QString& code) {
    load();
    const qint64 now = Clock::nowMs();
    std::optional<qint64> last;
    try {
        last = preferences_->getIntPreference(keys::lastCountryDetection);
    } catch (const PreferenceTypeError&) {
    }
    if (code != detected_) {
        detected_ = code;
        // In automatic mode the stored text has no place for the detected code, so nothing is
        // saved here; takeDetectedCountry() goes on to setCountryCode(), which saves a changed
        // current code.
        if (!automatic_)
            detach(saveCountryPreference());
        publishAttribute("country", code);
        detach(preferences_->setIntPreference(keys::lastCountryDetection, now));
    } else if (now - last.value_or(0) > kRepeatWindowMs) {
        // Reached more than 3000 ms after the recorded time: with 10000 recorded, a repeat at
        // 12500 writes nothing and one at 13001 does. Without a recorded time 0 is used, so the
        // repeat is written.
        detach(preferences_->setIntPreference(keys::lastCountryDetection, now));
    }
}

void CountryState::takeDetectedCountry(const QString& code) {
    // The tunnel is checked again because it may have come up while the lookup was waiting. With
    // DE current, detecting FR in manual mode stores "DE_FR"; in automatic mode the current code
    // moves too and "FR_auto" is stored.
    if (!isCountryCode(code) || tunneled())
        return;
    setDetectedCountry(code);
    if (isAutomatic())
        setCountryCode(code);
}

QCoro::Task<> CountryState::detectCountry() {
    if (tunneled())
        co_return;
    // The state may go (a process ending) while a lookup is under way.
    QPointer<CountryState> self(this);
    try {
        QString code;
        if (ipDetailsFailed_)
            code = co_await lookupCountryByIp();
        else
            code = co_await lookupIpDetails();
        if (self && !code.isEmpty())
            takeDetectedCountry(code);
    } catch (...) {
        // Detection is best effort: the current country stays.
    }
}

// The texts are taken by value so that the coroutine keeps its own copies while it waits. No
// member is used after the request returns, so the object may go in the meantime.
QCoro::Task<std::optional<QString>> CountryState::fetchText(QString address, QString failureMessage,
                                                            bool quiet) {
    // The address would be the node's; and an empty setting names no service.
    if (tunneled() || address.isEmpty())
        co_return std::nullopt;
    TransportOptions options;
    options.useGivenHost = true;
    options.addCommon = false;
    options.sign = false;
    options.addClipboard = false;
    options.silent = true;
    options.timeout = lookups_.timeout;
    const ReplyMap reply = co_await sendGet(client_, address, options);
    if (reply.hasError()) {
        // An event is sent from here only with "api_error" off and "get_ip_geo_error" on; a quiet
        // call sends none.
        if (!quiet && !shouldReport("api_error") && shouldReport("get_ip_geo_error")) {
            const QString reason = jsonString(reply.error(), "reason");
            reportErrorEvent(Json{{"message", toStd(failureMessage + address)},
                                  {"reason", reason.isEmpty() ? "Unknown reason" : toStd(reason)}});
        }
        co_return std::nullopt;
    }
    if (!reply.hasData())
        co_return std::nullopt;
    // A null answer is the empty text.
    co_return reply.data().is_null() ? QString() : jsonValueText(reply.data());
}

// No body, a body that is not a JSON object and a country that is not 2 or 3 letters all lead to
// the two-step lookup. An object with an unusable country still has its listed fields published to
// the log attributes.
QCoro::Task<QString> CountryState::lookupIpDetails() {
    QPointer<CountryState> self(this);
    QString country;
    try {
        const std::optional<QString> text =
            co_await fetchText(lookups_.ipDetailsUrl, QStringLiteral("Error fetching ip: "), false);
        if (!self)
            co_return QString();
        if (text) {
            const std::optional<Json> details = parseJson(*text);
            if (details && details->is_object()) {
                Json published = Json::object();
                for (const char* field : kIpDetailsFields) {
                    if (details->contains(field))
                        published[field] = (*details)[field];
                }
                setLogAttributes(Json{{"ip_metadata", published}});
                country = jsonString(*details, "country").trimmed();
            }
        }
    } catch (...) {
        country.clear();
    }
    if (isCountryCode(country))
        co_return country;
    // While tunneled nothing was asked, so the service has not failed.
    if (tunneled())
        co_return QString();
    ipDetailsFailed_ = true;
    co_return co_await lookupCountryByIp();
}

QCoro::Task<QString> CountryState::lookupPublicIp(bool quiet) {
    const std::optional<QString> text =
        co_await fetchText(lookups_.publicIpUrl, QStringLiteral("Error fetching IP: "), quiet);
    // A missing body becomes an empty text, which canonicalIpAddress() refuses, so a failed
    // request and an unusable answer end in the same empty result.
    const std::optional<QString> address = canonicalIpAddress(text.value_or(QString()).trimmed());
    if (!address)
        co_return QString();
    setLogAttributes(Json{{"ip_metadata", {{"ip", toStd(*address)}}}});
    co_return *address;
}

QCoro::Task<QString> CountryState::lookupCountryByIp(bool quiet) {
    QPointer<CountryState> self(this);
    const QString address = co_await lookupPublicIp(quiet);
    // The guard must come before lookups_ is read below, and an empty address would make a request
    // that names no address.
    if (!self || address.isEmpty())
        co_return QString();
    // The request layer percent-encodes the path; the canonical address needs nothing more.
    const QString request = lookups_.ipCountryUrl + address;
    // fetchText() checks the tunnel anew, so a tunnel raised between the two steps stops this
    // second request.
    const std::optional<QString> text =
        co_await fetchText(request, QStringLiteral("Error fetching geo location: "), quiet);
    const QString country = text.value_or(QString()).trimmed();
    if (!isCountryCode(country))
        co_return QString();
    setLogAttributes(Json{{"ip_metadata", {{"ip", toStd(address)}, {"country", toStd(country)}}}});
    co_return country;
}

} // namespace tesk
