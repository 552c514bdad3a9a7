/*
 * Reads one access map of the service into AccessFacts; anything but a JSON object gives the
 * defaults.
 */
#include "account/access_facts.h"

#include "api/refresh_bookkeeping.h"

namespace tesk {

AccessListModel::~AccessListModel() = default;

AccessFacts readAccessFacts(const Json& access) {
    AccessFacts facts;
    if (!access.is_object())
        return facts;
    facts.state = jsonTextOrEmpty(access, "state").toLower();
    if (const std::optional<QString> paidAt = jsonText(access, "paytime"))
        facts.paidAt = parseUtcTime(*paidAt);
    facts.oid = jsonText(access, "oid");
    if (auto it = access.find("payamount"); it != access.end()) {
        Json amounts = *it;
        // Text that does not parse becomes a null value, so a broken amount does not stop the
        // other facts from being read.
        if (amounts.is_string())
            amounts = parseJson(fromStd(amounts.get<std::string>())).value_or(Json());
        facts.paidRmb = truncatedNumber(jsonText(amounts, "rmb"));
    }
    return facts;
}

} // namespace tesk
