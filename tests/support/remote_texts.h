#pragma once

#include "core/locale_model.h"
#include "core/localisation.h"

#include "support/await_task.h"

#include <memory>

namespace tesk::test {

// Remote texts the test hands in, as the translations endpoint would answer them.
class GivenRemoteTexts : public RemoteTranslationSource {
public:
    explicit GivenRemoteTexts(TextMap texts) : texts_(std::move(texts)) {}
    QCoro::Task<TextMap> fetch(QString) override {
        TextMap texts = texts_;
        co_return texts;
    }

private:
    TextMap texts_;
};

// Fetches `texts` as the current language's remote texts, merged over the built-in ones.
inline bool fetchRemoteTexts(TextMap texts) {
    LocaleModel* model = localeModelOf();
    model->setRemoteTranslationSource(std::make_shared<GivenRemoteTexts>(std::move(texts)));
    return awaitTask(model->fetchTranslations());
}

} // namespace tesk::test
