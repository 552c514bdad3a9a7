// Feeds the web contents with a feed's answer as the request layer hands it on: the text of the
// JSON array (or, in the TCP mode, the answer map with its "content" list). The records then go
// the way each kind goes: the filters for this app, the link rewriting, and the FAQ and top-site
// categories, the ads and the guided tours made from them.
//
// The first byte picks the setting: bit 0 the TCP mode, bits 1 and 2 the kind, bit 3 whether an
// official web domain is configured, bit 4 whether an API host is chosen, bits 5 and 6 the
// rewriting's HTML and official-domain modes.

#include "api/api_environment.h"
#include "content/ad_registry.h"
#include "content/link_rewriting.h"
#include "content/locale_contents.h"
#include "content/tour_registry.h"
#include "content/web_content_filters.h"
#include "content/web_contents.h"
#include "core/remote_switches.h"
#include "fuzzing.h"

#include <QList>

namespace {

using tesk::Json;
using tesk::fuzz::check;

void useSetting(std::uint8_t pick) {
    const bool tcp = pick & 1;
    const bool official = pick & 8;
    const bool host = pick & 16;
    tesk::remoteConfigState().officialWebDomain =
        official ? QStringLiteral("www.example.com/ignored/path") : QString();
    auto& environment = tesk::apiEnvironment();
    QString chosen;
    if (tcp)
        chosen = QStringLiteral("203.0.113.7:9000");
    else if (host)
        chosen = QStringLiteral("https://api.example.com/");
    environment.setChosenHost(chosen);
    environment.setHostChosen(!chosen.isEmpty());
    environment.activeHosts = chosen.isEmpty() ? QStringList() : QStringList{chosen};
    environment.recomputeApiMode();
}

} // namespace

TESK_FUZZ_APPLICATION(QCoreApplication)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    const bool tcp = pick & 1;
    useSetting(pick);
    const QString text = tesk::fuzz::textOf(data + 1, size - 1);
    const Json answer = tcp ? tesk::parseJson(text).value_or(Json()) : Json(tesk::toStd(text));

    const Json records = tesk::readWebContentRecords(answer, tcp);
    check(records.is_array());
    const bool htmlMode = pick & 32;
    const bool preferOfficial = pick & 64;
    for (const Json& record : records) {
        check(record.is_object());
        (void)tesk::appliesToThisApp(record);
        (void)tesk::excludesThisChannel(record);
        (void)tesk::outsideRecordVersionRange(record);
        for (const Json& field : record) {
            const Json rewritten = tesk::rewriteWebContentUrls(field, htmlMode, preferOfficial);
            check(rewritten.is_null() == field.is_null() &&
                  (field.is_null() || rewritten.is_string()));
        }
    }

    switch ((pick >> 1) & 3) {
    case 0: {
        Json categories = Json::object();
        tesk::fillFaqCategories(categories, records);
        check(categories.is_object());
        break;
    }
    case 1: {
        Json categories = Json::object();
        tesk::fillTopSiteCategories(categories, records);
        check(categories.is_object());
        break;
    }
    case 2:
        for (const Json& record : records) {
            if (const auto ad = tesk::normaliseAdRecord(record))
                (void)tesk::adTargetsUser(*ad, pick & 128, QStringLiteral("free"));
        }
        break;
    default: {
        QList<Json> tours;
        for (const Json& record : records) {
            if (auto tour = tesk::normaliseTourRecord(record))
                tours.push_back(std::move(*tour));
        }
        (void)tesk::mergeTours(tours);
        break;
    }
    }
    return 0;
}
