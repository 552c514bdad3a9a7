#pragma once

#include "shell/screens/shell_routes.h"
#include "ui/page_scaffold.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tesk {

class DiagnosticsPanel;

// The brand logo, the client's version, a short description and the manual update check; an
// administrator also gets the diagnostics panel under them. The update check and the panel
// follow the review switch and the user while the screen is open.
class AboutPage : public PageScaffold {
    Q_OBJECT
public:
    explicit AboutPage(AboutRouteArgs args, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    QLabel* descriptionLabel() const { return description_; }
    // Null while the review switch is on.
    QPushButton* updateButton() const { return update_; }
    // Null for a user who is no administrator.
    DiagnosticsPanel* diagnosticsPanel() const { return diagnostics_; }

private:
    // Adds or removes the update button and the panel as the review switch and the
    // administrator test now say.
    void followSwitches();

    QVBoxLayout* layout_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* update_ = nullptr;
    DiagnosticsPanel* diagnostics_ = nullptr;
};

} // namespace tesk
