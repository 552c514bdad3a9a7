#pragma once

#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// The attribution parameters the clipboard held at start, when the register screen opened and at
// sign-up: key to value, for the whole process. Reads only add or replace pairs; nothing removes
// one. The request layer appends the keys the remote configuration names to every request.
Json& clipboardAttribution();
// The value of `key` when the map holds one as text.
std::optional<QString> clipboardAttributionValue(const QString& key);

// Reads the clipboard's plain text into clipboardAttribution(). Never fails: errors go to the log
// file (the clipboard text itself never does, it may hold anything the user copied).
QCoro::Task<> readClipboardAttribution();

// The parsing step on its own: percent-decodes the text (keeping it raw when that fails),
// drops everything up to each "?" that stands before the first "=", splits at "&", removes all
// white space from each piece and stores each key=value piece whose key is not empty.
void parseClipboardAttribution(const QString& clipboardText);

// The referral link the share screen shows and copies: the configuration's "referral_link",
// then "?" (or "&" when it already holds a "?"), "u=" and the code as it is. "" without a link
// or without a code.
QString referralLink(const std::optional<QString>& code);

// The link the refer-app screen shows: the first of "refer_app_link", "computer_refer_mobile"
// and "official_web_domain" the configuration holds, an empty one included; "" when it holds
// none.
QString referAppLink();

// Percent-decoding as UTF-8 ("+" stays "+"); none for a malformed escape or bytes that are no
// UTF-8.
std::optional<QString> percentDecodeUtf8(const QString& text);

} // namespace tesk
