/*
 * Sorts region codes by weight and gathers them under their countries. Sorting relies on the
 * comparison alone, while grouping keeps the order it is handed, so codes sorted first give groups
 * placed by their best region.
 */
#include "connection/region_order.h"

#include "core/localisation.h"

#include <algorithm>

namespace tesk {

int compareRegions(const RegionWeights& weights, const QString& a, const QString& b) {
    const auto weightA = weights.constFind(a);
    const auto weightB = weights.constFind(b);
    const bool hasA = weightA != weights.constEnd();
    const bool hasB = weightB != weights.constEnd();
    if (hasA != hasB)
        return hasA ? -1 : 1;
    // Weights 3 and 7 put the 3 first; equal weights fall through to the codes.
    if (hasA && *weightA != *weightB)
        return *weightA < *weightB ? -1 : 1;
    return a.toLower().compare(b.toLower());
}

QStringList sortRegions(QStringList codes, const RegionWeights& weights) {
    std::stable_sort(codes.begin(), codes.end(), [&weights](const QString& a, const QString& b) {
        return compareRegions(weights, a, b) < 0;
    });
    return codes;
}

QList<CountryRegions> groupRegionsByCountry(const QStringList& codes) {
    QList<CountryRegions> groups;
    QHash<QString, qsizetype> places;
    for (const QString& code : codes) {
        const QString country = countryCodeOfRegion(code);
        auto place = places.constFind(country);
        if (place == places.constEnd()) {
            // The hash holds positions in the list, not pointers, so they stay valid when
            // appending moves the groups.
            place = places.insert(country, groups.size());
            groups.append({country, {}});
        }
        groups[*place].codes.append(code);
    }
    return groups;
}

} // namespace tesk
