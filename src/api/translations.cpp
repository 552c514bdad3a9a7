/*
 * Fetches the texts of one language from the service into a flat map, and gives the locale model
 * that fetch together with refresh bookkeeping kept on the shared client under one key.
 */
#include "api/translations.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/refresh_bookkeeping.h"
#include "api/request_paths.h"
#include "api/sending.h"

#include <stdexcept>

namespace tesk {
namespace {

const QString& translationKey() {
    static const QString key = QStringLiteral("translation");
    return key;
}

} // namespace

QCoro::Task<TextMap> requestTranslations(std::shared_ptr<ApiClient> client, QString language) {
    RequestOptions options;
    options.lang = language;
    const ReplyMap reply = co_await sendApiRequest(
        client,
        choosePath(QStringLiteral("/api/v3/translations"), QStringLiteral("/api/all/translation")),
        options);
    const Json data = replyDataOrThrow(reply);
    // An array or null as data ends here as an exception, so a caller can't take a malformed
    // answer for an empty set of texts; an empty object does give an empty map.
    if (!data.is_object())
        throw ServerReasonException(QStringLiteral("The translations answer is no map"));
    TextMap texts;
    for (auto it = data.begin(); it != data.end(); ++it) {
        texts.insert(fromStd(it.key()), jsonValueText(it.value()));
    }
    co_return texts;
}

bool ApiTranslationSource::needsRefresh(const QString& language) {
    return tesk::needsRefresh(*client_, translationKey(), {.scope = language});
}

// Passes no scope, unlike the other two bookkeeping calls, so the loading mark is not tied to a
// language.
void ApiTranslationSource::setLoading(bool loading) {
    tesk::setLoading(*client_, translationKey(), loading);
}

void ApiTranslationSource::markRefreshed(const QString& language) {
    tesk::markRefreshed(*client_, translationKey(), {.scope = language});
}

QCoro::Task<TextMap> ApiTranslationSource::fetch(QString language) {
    return requestTranslations(client_, language);
}

} // namespace tesk
