#pragma once

#include "api/host_lists.h"

#include <QCoroTask>

#include <chrono>
#include <vector>

class QWidget;

namespace tesk {

class MessageDialog;

// How long a check that ended without a screen waits for one before it shows its result.
inline constexpr std::chrono::milliseconds kScreenWaitLimit{30000};

// Whether a start-up host check runs now; one at a time.
bool hostCheckRunning();

// Finds a working host again: clears the host choice and runs discovery behind the busy dialog
// (unless silent). A host found re-initialises the client's data (`reinitialise` keeps the app
// identity; off, the identity is reset and the home screen opens); none found shows the
// host-failure dialog. Nothing happens while a check runs or without a screen.
QCoro::Task<> runStartupHostCheck(bool reinitialise = true, bool silent = false);

// The host-failure dialog of a failure summary: the failures' messages; its button offers the
// network repair when a failure is a client error of the HTTP layer, else a new host check.
MessageDialog* buildHostFailureDialog(const std::vector<ProbeResult>& failures, bool repairOffered);
// Shows it (nothing for an empty summary) and acts on its button.
QCoro::Task<> showHostFailureDialog(QWidget* context, std::vector<ProbeResult> failures);

} // namespace tesk
