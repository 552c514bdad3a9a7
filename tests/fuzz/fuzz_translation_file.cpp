// Feeds the localisation with a translation file: a JSON map of keys to texts whose texts carry
// "{{name}}" placeholders. A fresh model takes it as its language's file, and every text it gives
// is looked up and filled as the screens do. The compiled-in files are taken out of the
// resources first, so each model holds only what the input gives (reading them for every input
// would also leave the fuzzer a hundred inputs a second).

#include "core/locale_model.h"
#include "fuzzing.h"

#include <QFile>

// At global scope: the resource's functions have C++ linkage there, which a declaration inside
// the fuzzer's extern "C" entry points would not give them.
static void dropCompiledInFiles() {
    Q_CLEANUP_RESOURCE(asset_resources);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    tesk::fuzz::startApplication<QCoreApplication>(argc, argv);
    dropCompiledInFiles();
    tesk::fuzz::check(!QFile::exists(QStringLiteral(":/assets/l10n/en.json")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tesk::Placeholders parameters = {
        {QStringLiteral("name"), QStringLiteral("Ann")},
        {QStringLiteral("source"), QString()},
        // A value that looks like a placeholder is not filled again.
        {QStringLiteral("count"), QStringLiteral("{{count}}")}};
    const QString language =
        size > 0 && data[0] % 2 ? QStringLiteral("zh_hans") : QStringLiteral("en");
    tesk::LocaleModel model(language, QStringLiteral("en_US"));
    model.mergeBuiltInTranslations(
        language, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const tesk::TextMap texts = model.translations().value(language);
    int looked = 0;
    for (auto it = texts.constBegin(); it != texts.constEnd() && looked < 64; ++it, ++looked) {
        const QString shown = model.translate(it.key(), std::nullopt, parameters);
        tesk::fuzz::check(shown == tesk::fillPlaceholders(it.value(), parameters));
        (void)model.translateFirst({QStringLiteral("no_such_key"), it.key()}, QString(),
                                   parameters);
    }
    (void)model.appDisplayName();
    return 0;
}
