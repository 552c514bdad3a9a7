#pragma once

#include <QString>

#include <QCoroTask>

namespace tesk {

// What the node list needs of the country detection: the country its requests go out with,
// and a detection to wait for before the first request of an automatic country.
class CountrySource {
public:
    virtual ~CountrySource();
    // The current country code; "" while none is known.
    virtual QString countryCode() const = 0;
    // Whether detections move the current country.
    virtual bool isAutomatic() const = 0;
    // The detected country code; "" before the first detection.
    virtual QString detectedCountryCode() const = 0;
    // Never fails.
    virtual QCoro::Task<> detectCountry() = 0;
};

} // namespace tesk
