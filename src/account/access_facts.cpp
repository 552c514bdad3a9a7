#include "account/access_facts.h"

#include "api/refresh_bookkeeping.h"

namespace tesk {
namespace {

QString textOf(const Json& value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_null())
        return {};
    return toJsonText(value);
}

} // namespace

AccessListModel::~AccessListModel() = default;

AccessFacts readAccessFacts(const Json& access) {
    AccessFacts facts;
    if (!access.is_object())
        return facts;
    if (auto it = access.find("state"); it != access.end())
        facts.state = textOf(*it).toLower();
    if (auto it = access.find("paytime"); it != access.end() && !it->is_null())
        facts.paidAt = parseUtcTime(textOf(*it));
    if (auto it = access.find("oid"); it != access.end() && !it->is_null())
        facts.oid = textOf(*it);
    if (auto it = access.find("payamount"); it != access.end()) {
        Json amounts = *it;
        if (amounts.is_string())
            amounts = parseJson(fromStd(amounts.get<std::string>())).value_or(Json());
        if (amounts.is_object()) {
            if (auto rmb = amounts.find("rmb"); rmb != amounts.end())
                facts.paidRmb = truncatedNumber(textOf(*rmb));
        }
    }
    return facts;
}

} // namespace tesk
