/*
 * Reads name and value pairs from the clipboard text into the attribution map of the API
 * environment, and builds referral addresses from the remote configuration. The text is
 * percent-decoded, cut down to its parameters and split into pairs, which later lookups read back
 * by name. A failure on the way is logged and does not reach the caller.
 */
#include "content/clipboard_attribution.h"

#include "api/api_environment.h"
#include "api/request_paths.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_switches.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringDecoder>

namespace tesk {
namespace {

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Throws when there is no GUI application or clipboard; readClipboardAttribution catches this.
QString clipboardText() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        throw std::runtime_error("no clipboard without a GUI application");
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("the clipboard is not available");
    return clipboard->text();
}

} // namespace

Json& clipboardAttribution() {
    return apiEnvironment().clipboardAttribution;
}

// A missing name and a value that is not a string both give none, while an empty string is
// returned as a value.
std::optional<QString> clipboardAttributionValue(const QString& key) {
    const Json& map = clipboardAttribution();
    auto it = map.find(toStd(key));
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

// Collects bytes first and decodes them together, because one character can span several escapes:
// "%C3%A9" becomes two bytes and then "é". A cut-off escape, a non-hex digit or invalid UTF-8
// rejects the whole text. A "+" stays a plus.
std::optional<QString> percentDecodeUtf8(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'%') {
            // Characters outside ASCII stand for their own UTF-8 bytes.
            if (c.unicode() < 0x80) {
                bytes.append(char(c.unicode()));
            } else {
                qsizetype length = 1;
                // A surrogate pair is converted as one unit, since neither half has a UTF-8 form
                // alone.
                if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                    length = 2;
                bytes.append(text.mid(i, length).toUtf8());
                i += length - 1;
            }
            continue;
        }
        // Both digits must exist: "%4" has size 2, so at index 0 the check 2 >= 2 rejects it.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1].unicode());
        const int low = hexValue(text[i + 2].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // Stateless makes an incomplete sequence at the end an error instead of something held back
    // for a next call. The error flag is meaningful only after the conversion to QString has run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Decoding comes before the split, so an escaped "&" or "=" separates just as a plain one does.
// Pairs are added to the existing map: names not mentioned keep their values, and a repeated name
// takes the last one.
void parseClipboardAttribution(const QString& clipboardText) {
    QString text = clipboardText;
    if (auto decoded = percentDecodeUtf8(text))
        text = *decoded;
    else
        logToFile(QStringLiteral("Clipboard attribution: the text is not percent-encoded UTF-8, "
                                 "read as it is"));
    logToFile(QStringLiteral("Tlfcs"));
    if (!text.isEmpty()) {
        // Links put their parameters after a "?"; a "?" after the first "=" belongs to a value.
        for (;;) {
            // "page?a=1&b=why?" is cut to "a=1&b=why?", where the "?" now follows the first "="
            // and the loop stops.
            const qsizetype question = text.indexOf(u'?');
            const qsizetype equals = text.indexOf(u'=');
            if (question < 0 || equals < 0 || question > equals)
                break;
            text = text.mid(question + 1);
        }
    }
    logToFile(QStringLiteral("Tlfcc"));
    Json& map = clipboardAttribution();
    for (const QString& rawPiece : text.split(u'&')) {
        QString piece;
        piece.reserve(rawPiece.size());
        for (QChar c : rawPiece) {
            if (!c.isSpace())
                piece += c;
        }
        const qsizetype equals = piece.indexOf(u'=');
        // Drops pieces without "=" or with an empty name. Only the first "=" splits, so "a=b=c"
        // stores "b=c" under "a", and "a=" stores an empty value.
        if (equals <= 0)
            continue;
        map[toStd(piece.left(equals))] = toStd(piece.mid(equals + 1));
    }
}

QString referralLink(const std::optional<QString>& code) {
    const QString link = remoteConfigValue("referral_link").value_or(QString());
    // Neither half alone makes a link anyone could follow.
    if (link.isEmpty() || !code || code->isEmpty())
        return {};
    // The code is appended unescaped, so it must already be fit for a query.
    return link + querySeparator(link) + QStringLiteral("u=") + *code;
}

QString referAppLink() {
    // The order is the priority: the first key with a value wins, even if that value is empty.
    for (const char* key : {"refer_app_link", "computer_refer_mobile", "official_web_domain"}) {
        if (auto link = remoteConfigValue(key))
            return *link;
    }
    return {};
}

// Has no wait inside, so the map is filled by the time the body ends. Pairs stored before a
// failure remain.
QCoro::Task<> readClipboardAttribution() {
    try {
        parseClipboardAttribution(clipboardText());
    } catch (...) {
        logToFile(QStringLiteral("Clipboard attribution failed: ") +
                  describeError(std::current_exception()));
    }
    co_return;
}

} // namespace tesk
