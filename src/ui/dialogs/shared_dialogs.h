#pragma once

#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"

#include <QString>

#include <optional>

namespace tesk {

// The busy dialog: a spinner (stroke 4) on a transparent card, no dismiss button; the back
// action cannot close it. Open it with a click outside disabled and close it by its handle.
MessageDialog* buildProgressDialog();
// Opens the busy dialog so that neither Esc nor a click outside closes it.
DialogHandle showProgressDialog();

// The repair-network confirmation; its dismiss answer true starts the repair.
MessageDialog* buildRepairNetworkDialog();
// Shown once a network repair is done and the service answers again; `reconnected` when the
// connection the repair closed is on again, which the message then says.
MessageDialog* buildRepairSuccessDialog(bool reconnected = false);
// The outcome of a re-initialisation; `keyPrefix` is "host_get" or "brain_reset".
MessageDialog* buildResultDialog(const QString& keyPrefix, bool success);
// The body of the privacy-policy question: the policy (HTML when it holds tags), one agree
// button; the back action cannot close it. Without `policyText` the policy is the translation of
// "privacy_policy_contents" and follows the language like the title and the button; a text given
// stays as given.
ConfirmDialog* buildPrivacyPolicyDialog(std::optional<QString> policyText = std::nullopt);

// The fields of an explanatory notice: the info icon (60) and the title in amber, the title and
// message of the two keys, both read again at every language change.
MessageDialogFields noticeDialogFields(const QString& titleKey, const QString& messageKey);

// The standard failure mark: a 60 x 60 circle with a 3-wide red border holding a red cross.
QWidget* buildErrorIcon(QWidget* parent = nullptr);
// The brands' failure pictures (BrandTheme::buildFailurePicture).
QWidget* buildProductFailurePicture(QWidget* parent = nullptr);
QWidget* buildSecondBrandFailurePicture(QWidget* parent = nullptr);

// The check icon of success dialogs (60, theme's primary colour).
QWidget* buildSuccessIcon(QWidget* parent = nullptr);

} // namespace tesk
