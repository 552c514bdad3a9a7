#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;
class AppContext;
class PreferenceStore;

// Where the three public lookup services answer (settings "ipDetailsUrl", "publicIpUrl",
// "ipCountryUrl"; the last one takes the address as its last path part) and how long each
// request may take ("ipLookupTimeoutMs", 10 s).
struct CountryLookupSettings {
    QString ipDetailsUrl;
    QString publicIpUrl;
    QString ipCountryUrl;
    std::chrono::milliseconds timeout{10000};

    static CountryLookupSettings fromSettings();
};

// A country code as the lookups and the host ping may hand it over: 2 or 3 ASCII letters.
bool isCountryCode(const QString& code);

// The user's country: the current code the node list is asked for, the code detected from the
// public address, and whether detections move the current code (automatic mode). All three live
// in the preference "countryCode" (current code, "_", then "auto" or the detected code), read on
// first use; "lastCCC" holds the time of the last recorded detection.
//
// Detection asks the public lookup services, so it never runs while the tunnel is up: the
// address would be the node's.
class CountryState : public QObject {
    Q_OBJECT
public:
    CountryState(std::shared_ptr<AppContext> context, std::shared_ptr<ApiClient> client,
                 std::shared_ptr<PreferenceStore> preferences,
                 CountryLookupSettings lookups = CountryLookupSettings::fromSettings(),
                 QObject* parent = nullptr);
    ~CountryState() override;

    QString countryCode();
    QString detectedCountryCode();
    bool isAutomatic();
    // The country screen's switch: a change is saved, the manual choice leaves the log
    // attributes and the screens showing the country are told. The caller starts a detection.
    void setCountryAutomatic(bool automatic);
    // Set after the first failure of the JSON service; detection then takes the two-step
    // lookup for the rest of the run.
    bool ipDetailsFailed() const { return ipDetailsFailed_; }

    // Never throws; does nothing while tunneled.
    QCoro::Task<> detectCountry();
    // Records a detected code: the detected country, and in automatic mode the current one.
    // What a detection and a host ping's "country_code" end with; anything but a country code,
    // and any code while tunneled, changes nothing.
    void takeDetectedCountry(const QString& code);

    // The JSON service's "country"; on any failure the two-step lookup's.
    QCoro::Task<QString> lookupIpDetails();
    // The country of the public address; "" on failure.
    QCoro::Task<QString> lookupCountryByIp(bool quiet = false);
    // The public address; "" on failure.
    QCoro::Task<QString> lookupPublicIp(bool quiet = false);

    // A manual choice (or an automatic detection): stores it, and the node list of every
    // language is fetched again.
    void setCountryCode(const QString& code);
    void setDetectedCountry(const QString& code);
    QCoro::Task<> saveCountryPreference();

signals:
    void changed();

private:
    void load();
    bool tunneled() const;
    // One GET of an outside address: its body text, none on failure (reported unless quiet).
    QCoro::Task<std::optional<QString>> fetchText(QString address, QString failureMessage,
                                                  bool quiet);
    void publishAttribute(const char* name, const QString& value);

    std::shared_ptr<AppContext> context_;
    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<PreferenceStore> preferences_;
    CountryLookupSettings lookups_;
    bool loaded_ = false;
    QString current_;
    QString detected_;
    bool automatic_ = true;
    bool ipDetailsFailed_ = false;
};

} // namespace tesk
