#pragma once

#include <QString>

namespace tesk {

// The pattern used while the remote configuration names none: a closing tag, whose inside may
// hold quoted texts.
QString defaultHtmlCheckPattern();

// Whether a remote text holds HTML: true when it is non-empty and contains a match of the remote
// "html_check_regex" (else the default pattern). An empty or invalid pattern never matches.
bool containsHtmlTags(const QString& text);
bool containsHtmlTags(const QString& text, const QString& pattern);

} // namespace tesk
