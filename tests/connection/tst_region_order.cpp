/*
 * Checks how region codes are ordered and grouped by country against one fixed weight table. The
 * data rows drive a sort of the input codes, and the expected order, not the sort's own result, is
 * then fed to the grouping, so a wrong sort cannot hide behind a matching wrong grouping. A
 * separate test runs the comparison itself over pairs and triples of codes, since sorting with an
 * inconsistent comparison has no defined result.
 */
#include "connection/region_order.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;

// The order and grouping of the nodes screen's regions.
class RegionOrderTest : public QObject {
    Q_OBJECT

    static RegionWeights weights() {
        // A weight of 0 is still a weight: de_a sorts before us with 1, while a code absent from
        // the table, such as fr, comes after the weighted ones.
        return {{"jp_tokyo", 2}, {"JP_osaka", 2}, {"us", 1}, {"sg", 1}, {"de_a", 0}};
    }

private slots:
    void sorting_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("sorted");
        QTest::addColumn<QStringList>("countries");
        // Two regions of one country weighing 2, one of another weighing 1, one without weight.
        QTest::newRow("weights, then unweighted")
            << QStringList{"fr", "jp_tokyo", "us", "JP_osaka"}
            << QStringList{"us", "JP_osaka", "jp_tokyo", "fr"} << QStringList{"us", "jp", "fr"};
        QTest::newRow("equal weights by lower-cased code")
            << QStringList{"us", "sg"} << QStringList{"sg", "us"} << QStringList{"sg", "us"};
        // jp_x has no weight and jp_tokyo has 2, so the order is de_a (0), us (1), jp_tokyo (2),
        // jp_x.
        QTest::newRow("a group takes the place of its first code")
            << QStringList{"jp_tokyo", "de_a", "us", "jp_x"}
            << QStringList{"de_a", "us", "jp_tokyo", "jp_x"} << QStringList{"de", "us", "jp"};
        QTest::newRow("unweighted among themselves by code")
            << QStringList{"zz", "Bb", "aa"} << QStringList{"aa", "Bb", "zz"}
            << QStringList{"aa", "bb", "zz"};
    }

    void sorting() {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, sorted);
        QFETCH(QStringList, countries);
        QCOMPARE(sortRegions(codes, weights()), sorted);
        QStringList grouped;
        QStringList flat;
        for (const CountryRegions& group : groupRegionsByCountry(sorted)) {
            grouped << group.country;
            flat += group.codes;
        }
        QCOMPARE(grouped, countries);
        // Inside a group the codes keep the sorted order.
        QStringList expectedFlat;
        for (const QString& country : countries) {
            for (const QString& code : sorted) {
                // The country is the part before the first underscore in lower case, so JP_osaka
                // counts as jp and us as itself.
                if (code.section(u'_', 0, 0).toLower() == country)
                    expectedFlat << code;
            }
        }
        QCOMPARE(flat, expectedFlat);
    }

    // A sort needs a strict weak order; whatever the input order the result is the same, and
    // codes equal but for case keep their input order.
    void strictWeakOrder() {
        const RegionWeights table = weights();
        // fr and Fr tie on purpose, and the empty code must be ordered like the others.
        const QStringList codes{"jp_tokyo", "JP_osaka", "us", "sg", "de_a", "fr", "Fr", "aa", ""};
        for (const QString& a : codes) {
            QVERIFY(compareRegions(table, a, a) == 0);
            for (const QString& b : codes) {
                QCOMPARE(compareRegions(table, a, b) < 0, compareRegions(table, b, a) > 0);
                for (const QString& c : codes) {
                    if (compareRegions(table, a, b) < 0 && compareRegions(table, b, c) < 0)
                        QVERIFY(compareRegions(table, a, c) < 0);
                }
            }
        }
        QStringList reversed(codes.rbegin(), codes.rend());
        const QStringList forward = sortRegions(codes, table);
        const QStringList backward = sortRegions(reversed, table);
        // The tied pair stays adjacent in input order: fr then Fr here, Fr then fr for the
        // reversed input.
        QCOMPARE(forward.indexOf("fr") + 1, forward.indexOf("Fr"));
        QCOMPARE(backward.indexOf("Fr") + 1, backward.indexOf("fr"));
        QStringList forwardRest = forward;
        QStringList backwardRest = backward;
        // With one half of the tied pair taken out, no ties remain, so both input orders must give
        // the same list.
        forwardRest.removeAll("Fr");
        backwardRest.removeAll("Fr");
        QCOMPARE(forwardRest, backwardRest);
        QCOMPARE(forward.size(), codes.size());
    }
};

TESK_TEST(RegionOrderTest)
#include "tst_region_order.moc"
