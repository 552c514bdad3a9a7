#pragma once

// The web contents feeds of the service for tests and the demo: ads, guided tours, FAQ entries
// and top sites per language, each as the JSON array the content system writes, and the TCP
// mode's one endpoint that answers them all in a "content" list. The sample records carry links
// to rewrite ("/..." and "internal:...") and, per kind, one record this client must filter out.

#include "support/fake_service.h"

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace tesk::test {

inline constexpr char kWebContentsTcpPath[] = "/api/v3/web-contents";
inline const QStringList kWebContentTypes = {QStringLiteral("ads"), QStringLiteral("tour"),
                                             QStringLiteral("faq"), QStringLiteral("top-sites")};

// "/proxy/web-content/" + language as sent ("zh-hans") + "/api/" + content type + "/feed".
QString webContentFeedPath(const QString& sentLanguage, const QString& contentType);

// A few records of a content type ("ads", "tour", "faq", "top-sites"), their texts marked with
// the language.
Json sampleWebContents(const QString& contentType, const QString& language);

// The records as the feed sends them: one JSON array on one line.
FakeHandler webContentFeedHandler(Json records);
// The TCP endpoint: {"content": records of the request's "content_type" and
// "content_language"} from `byType` (content type to language to records).
FakeHandler webContentFramesHandler(Json byType);

// The sample feeds of every content type for `languages` (as sent), and the TCP endpoint.
void answerWebContents(FakeService& service, const QStringList& languages = {
                                                 QStringLiteral("en"), QStringLiteral("zh-hans")});

// The pictures the sample records name, at the addresses their rewriting gives on this service.
void answerWebContentPictures(FakeService& service);

} // namespace tesk::test
