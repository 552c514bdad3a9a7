/*
 * Decides whether a resource is due for another fetch, using three tables in the ApiClient: fetch
 * times per scope, change times named by the server, and loading flags. markRefreshed and
 * recordLastModified fill the two time tables, and needsRefresh compares them or falls back to an
 * age limit. setLoading stores a flag and emits the signal that loadingSettled waits on.
 */
#include "api/refresh_bookkeeping.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/service_registry.h"

#include <QRegularExpression>

namespace tesk {
namespace {

// Without an explicit scope the current language is used, so a resource fetched in one language
// still counts as unfetched in another.
QString scopeOf(const std::optional<QString>& scope) {
    return scope.value_or(appGlobals().currentLanguage);
}

// The time an entry of "last_modified" names: an integer is milliseconds since the epoch, any
// other text a date-time.
std::optional<QDateTime> timeOfEntry(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    const QString text = jsonValueText(value);
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 ms = text.toLongLong(&ok);
        // Digits too many for 64 bits are skipped, not tried as a date.
        if (!ok)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    }
    return parseUtcTime(text);
}

} // namespace

bool needsRefresh(ApiClient& client, const QString& key, const RefreshQuery& query) {
    const QString resource = key + query.suffix;
    if (client.loadingFlags.value(resource, false))
        return false;
    const auto scope = client.fetchTimes.constFind(scopeOf(query.scope));
    if (scope == client.fetchTimes.constEnd() || !scope->contains(resource))
        return true;
    const QDateTime fetched = scope->value(resource);
    if (query.compareServerTime) {
        // Server times are looked up by the bare key, fetch times by key plus suffix: one server
        // change outdates every suffixed variant. Equal times count as fresh.
        const auto server = client.serverChangeTimes.constFind(key);
        if (server != client.serverChangeTimes.constEnd())
            return fetched < *server;
        if (query.keepWhenUnknown)
            return false;
    }
    if (!query.maxAge)
        return true;
    return fetched.addMSecs(query.maxAge->count()) < Clock::now();
}

void markRefreshed(ApiClient& client, const QString& key, const RefreshMark& mark) {
    if (!apiEnvironment().hostChosen)
        return;
    const QString resource = key + mark.suffix;
    if (mark.invalidate) {
        // Invalidation drops the resource from every scope and ignores mark.scope.
        for (auto& times : client.fetchTimes)
            times.remove(resource);
        return;
    }
    client.fetchTimes[scopeOf(mark.scope)].insert(resource, Clock::now());
}

void recordLastModified(ApiClient& client, const Json& value, bool clearFirst) {
    if (!value.is_object())
        return;
    if (clearFirst)
        client.serverChangeTimes.clear();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto time = timeOfEntry(it.value());
        if (!time)
            continue;
        const QString key = fromStd(it.key());
        const auto stored = client.serverChangeTimes.constFind(key);
        // Only a later time replaces a stored one, so an older answer arriving late cannot hide a
        // known change.
        if (stored == client.serverChangeTimes.constEnd() || *time > *stored)
            client.serverChangeTimes.insert(key, *time);
    }
}

void clearRefreshTable(ApiClient& client) {
    client.fetchTimes.clear();
    client.serverChangeTimes.clear();
    client.loadingFlags.clear();
}

void setLoading(ApiClient& client, const QString& key, bool loading) {
    // The flag is stored before the signal, since the condition in loadingSettled reads the table.
    // needsRefresh looks flags up by key plus suffix, so a suffixed resource needs that full name
    // here.
    client.loadingFlags.insert(key, loading);
    emit loadingNotifier().changed(key, loading);
}

LoadingNotifier& loadingNotifier() {
    return registry().instance<LoadingNotifier>();
}

QCoro::Task<bool> loadingSettled(std::shared_ptr<ApiClient> client, QString key,
                                 std::chrono::milliseconds limit) {
    // A key with no flag counts as unsettled; only a stored false ends the wait early.
    auto settled = [client, key] {
        const auto flag = client->loadingFlags.constFind(key);
        return flag != client->loadingFlags.cend() && !*flag;
    };
    co_return co_await waitForCondition(&loadingNotifier(), &LoadingNotifier::changed,
                                        std::move(settled), limit);
}

bool isLoading(const ApiClient& client, const QString& key) {
    return client.loadingFlags.value(key, false);
}

std::optional<QDateTime> parseUtcTime(const QString& text) {
    // Date, optional time with optional fraction, optional zone: "Z" or an offset.
    static const QRegularExpression form(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
                       "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                       "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    qint64 ms = 0;
    ms += qint64(match.captured(4).toInt()) * 3600000;
    ms += qint64(match.captured(5).toInt()) * 60000;
    ms += qint64(match.captured(6).toInt()) * 1000;
    const QString fraction = match.captured(7);
    // Pads or cuts the fraction to milliseconds: "5" gives 500, "123456" gives 123.
    if (!fraction.isEmpty())
        ms += (fraction + QStringLiteral("00")).left(3).toInt();
    // Adding the time to midnight lets "24:00" roll over to the next day.
    QDateTime time = QDateTime(date, QTime(0, 0), Qt::UTC).addMSecs(ms);
    // Group 9 is the sign of a numeric offset; with "Z" or no zone the time stays UTC.
    if (!match.captured(9).isEmpty()) {
        const int offsetMinutes = match.captured(10).toInt() * 60 + match.captured(11).toInt();
        // The text's clock runs ahead of UTC by the offset.
        const int sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
        // "12:00+02:00" subtracts 7200 s and gives 10:00 UTC; "12:00-05:30" adds 19800 s and gives
        // 17:30.
        time = time.addSecs(-qint64(sign) * offsetMinutes * 60);
    }
    return time.toLocalTime();
}

} // namespace tesk
