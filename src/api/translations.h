#pragma once

#include "core/locale_model.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace tesk {

class ApiClient;

// The remote translations of `language`: "/api/v3/translations" ("/api/all/translation" in the
// legacy mode) with the language as the request's "lang". Throws ApiException for a failed
// request.
QCoro::Task<TextMap> requestTranslations(std::shared_ptr<ApiClient> client, QString language);

// The LocaleModel's remote source: the translations endpoint with the "translation" refresh
// bookkeeping (per language) of the client.
class ApiTranslationSource : public RemoteTranslationSource {
public:
    explicit ApiTranslationSource(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}

    bool needsRefresh(const QString& language) override;
    void setLoading(bool loading) override;
    void markRefreshed(const QString& language) override;
    QCoro::Task<TextMap> fetch(QString language) override;

private:
    std::shared_ptr<ApiClient> client_;
};

} // namespace tesk
