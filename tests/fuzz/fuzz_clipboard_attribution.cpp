// Feeds the clipboard attribution with what the clipboard held: any text the user copied. The
// pairs it keeps are appended to requests, so each must be a non-empty key without white space
// and a text value.

#include "content/clipboard_attribution.h"
#include "fuzzing.h"

#include <QUrl>

TESK_FUZZ_APPLICATION(QCoreApplication)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tesk::fuzz::check;
    const QString text = tesk::fuzz::textOf(data, size);
    tesk::clipboardAttribution() = tesk::Json::object();
    tesk::parseClipboardAttribution(text);
    const tesk::Json& pairs = tesk::clipboardAttribution();
    check(pairs.is_object());
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        const QString key = tesk::fromStd(it.key());
        check(!key.isEmpty() && !key.contains(u'=') && key.simplified() == key &&
              !key.contains(u' '));
        check(it.value().is_string());
        check(tesk::clipboardAttributionValue(key).has_value());
    }
    // What decodes, encoded again, decodes to the same text.
    if (const auto decoded = tesk::percentDecodeUtf8(text))
        check(tesk::percentDecodeUtf8(QString::fromLatin1(QUrl::toPercentEncoding(*decoded))) ==
              decoded);
    tesk::clipboardAttribution() = tesk::Json::object();
    return 0;
}
