#include "ui/button_text.h"

namespace tesk {

QString literalButtonText(QString text) {
    return text.replace(u'&', QLatin1String("&&"));
}

QString shownButtonText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a "&" shows (a second "&" included); a last "&" shows nothing.
        if (text.at(i) == u'&' && ++i == text.size())
            break;
        shown += text.at(i);
    }
    return shown;
}

} // namespace tesk
