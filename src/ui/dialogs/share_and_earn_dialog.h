#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tesk {

class MessageDialog;

// A text of a dialog, asked for again at every change of language.
using DialogText = std::function<QString()>;

// An upsell dialog: `picture`, the title in `colour`, the message, a main button labelled with the
// first of `buttonKeys` the language knows (answer true: the store), below it a full-width
// "share_and_earn" button (answer "share": the share page) and a close icon (no answer). Hand the
// answer to openStoreOrShare.
MessageDialog* buildShareAndEarnDialog(QWidget* picture, const QColor& colour, DialogText title,
                                       DialogText message, QStringList buttonKeys);

} // namespace tesk
