#include "core/log_redaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace tesk {
namespace {

const QString& mark() {
    static const QString text = QString::fromLatin1(kRedactedMark);
    return text;
}

// "a=1&b&c=3" becomes "a=***&***&c=***".
QString redactPairs(const QString& pairs) {
    QStringList parts = pairs.split(u'&');
    for (QString& part : parts) {
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf(u'=');
        part = equals < 0 ? mark() : part.left(equals + 1) + mark();
    }
    return parts.join(u'&');
}

// A "?" inside a word starts a query; it runs to the next blank, quote or bracket. A "#" inside
// a word starts a fragment, redacted only when it carries values.
QString redactQueries(const QString& message) {
    static const QRegularExpression query(
        QStringLiteral(R"re((?<=\S)([?#])([^\s"'<>()\[\]{}]+))re"));
    QString out;
    qsizetype last = 0;
    auto it = query.globalMatch(message);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString body = match.captured(2);
        if (match.captured(1) == u'#' && !body.contains(u'='))
            continue;
        out += QStringView(message).mid(last, match.capturedStart(2) - last);
        out += redactPairs(body);
        last = match.capturedEnd(2);
    }
    out += QStringView(message).mid(last);
    return out;
}

QString redactNamedValues(const QString& message) {
    // A name that holds one of the words, then an optional (escaped) closing quote, then ":" or
    // "=", then a quoted value or a bare one.
    static const QRegularExpression named(
        QStringLiteral(
            R"re(([A-Za-z0-9_.\-]*(?:token|password|passwd|pwd|secret|sign)[A-Za-z0-9_.\-]*))re"
            R"re((\\?["']?\s*[:=]\s*))re"
            R"re((\\"(?:[^"\\]|\\[^"])*\\"|"(?:[^"\\]|\\.)*"|'[^']*'|[^\s,;&}\]"'\\]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression credential(
        QStringLiteral(R"re(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=\-]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = named.globalMatch(message);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString value = match.captured(3);
        QString replacement = mark();
        if (value.startsWith(QLatin1String("\\\"")))
            replacement = QStringLiteral("\\\"") + mark() + QStringLiteral("\\\"");
        else if (value.startsWith(u'"') || value.startsWith(u'\''))
            replacement = value.front() + mark() + value.front();
        out += QStringView(message).mid(last, match.capturedStart(3) - last);
        out += replacement;
        last = match.capturedEnd(3);
    }
    out += QStringView(message).mid(last);
    out.replace(credential, QStringLiteral("\\1 ") + mark());
    return out;
}

} // namespace

QString redactForLog(const QString& message) {
    return redactNamedValues(redactQueries(message));
}

} // namespace tesk
