/*
 * Fills the fields of a MessageDialog to make an upsell dialog with three outcomes: true from the
 * main button, "share" from the footer button and no answer from the close icon. The texts are
 * kept as functions and not as strings, so they can be produced again in another language.
 */
#include "ui/dialogs/share_and_earn_dialog.h"

#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/retranslation.h"

#include <QVBoxLayout>

namespace tesk {
namespace {

QWidget* shareButton() {
    ButtonStyle style = primaryButtonStyle(currentBrandTheme());
    style.fontPixelSize = 20;
    style.boldLabel = true;
    style.padding = {20, 0, 20, 0};
    auto* button = new StyledButton(QString(), style);
    button->setObjectName(QStringLiteral("shareAndEarnButton"));
    showFirstTranslation(button, {QStringLiteral("share_and_earn")});
    // The answer is a string, so isConfirmed() is false for it and the opener must compare the
    // value to tell sharing from a dismissal.
    QObject::connect(button, &StyledButton::clicked, button,
                     [button] { closeDialogOf(button, QVariant(QStringLiteral("share"))); });
    // Apart from the main button above it.
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->addWidget(button);
    return row;
}

} // namespace

MessageDialog* buildShareAndEarnDialog(QWidget* picture, const QColor& colour, DialogText title,
                                       DialogText message, QStringList buttonKeys) {
    MessageDialogFields fields;
    fields.picture = picture;
    fields.titleColor = colour;
    fields.showClose = true;
    fields.footer = shareButton();
    setTranslatedTexts(fields, [title = std::move(title), message = std::move(message),
                                buttonKeys = std::move(buttonKeys)](MessageDialogFields& texts) {
        // A missing function gives an empty text, and MessageDialog builds no view for an empty
        // title or message.
        texts.title = title ? title() : QString();
        texts.message = message ? message() : QString();
        texts.dismissLabel = translateFirst(buttonKeys);
    });
    return new MessageDialog(std::move(fields));
}

} // namespace tesk
