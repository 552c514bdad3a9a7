#pragma once

#include <QWidget>

#include <QCoroTask>

namespace tesk {

class MessageDialog;

// The account-required dialog: registration as its main button (answer true), sign-in as its
// footer button (answer "login"), a close icon (no answer).
MessageDialog* buildAccountRequiredDialog();

// Shows the account-required dialog over the blurred screen and follows the answer: true opens
// "code" (registration), "login" or "code" opens that route, in place of `context` with
// `replace`. With `replace`, declining closes `context` once 350 ms have passed since the call
// (the screen that needed an account is not left open). Completes when the dialog has closed and
// its follow-up has started.
QCoro::Task<> showAccountRequiredSheet(QWidget* context, bool replace = false);

} // namespace tesk
