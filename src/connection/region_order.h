#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tesk {

// Region code to its sort weight; a region without an entry has no weight.
using RegionWeights = QHash<QString, int>;

// The order of the nodes screen, negative when `a` comes first: regions with a weight before
// those without, weighted ones by ascending weight, and equal weights -- as well as two regions
// without weight -- by their lower-cased codes. It is a total preorder, so a sort by it is well
// defined whatever the input order.
int compareRegions(const RegionWeights& weights, const QString& a, const QString& b);

// `codes` sorted by compareRegions; codes that compare equal keep their input order.
QStringList sortRegions(QStringList codes, const RegionWeights& weights);

// The codes of one country, in the order they were handed in.
struct CountryRegions {
    QString country; // countryCodeOfRegion of the codes
    QStringList codes;
};

// Groups codes by country; a group takes the place of its first code.
QList<CountryRegions> groupRegionsByCountry(const QStringList& codes);

} // namespace tesk
