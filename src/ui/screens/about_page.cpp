/*
 * Builds a scrolling-form page from top to bottom: logo, version, description, then an update
 * button and a diagnostics panel that appear only under their conditions. The whole column is put
 * together in the constructor and handed to the scaffold at the end. Texts are filled through the
 * retranslation helpers, so they follow a language change without the page handling the event
 * itself.
 */
#include "ui/screens/about_page.h"

#include "account/screens/form_parts.h"
#include "account/user_model.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/retranslation.h"
#include "ui/screens/diagnostics_panel.h"
#include "ui/update/update_check.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tesk {
namespace {

PageScaffoldFields aboutFields() {
    PageScaffoldFields fields = formScaffoldFields();
    fields.titleText = QString();
    return fields;
}

// The colour is read from the theme once, when the label is made. The label has no parent yet;
// adding it to the column's layout gives it one.
QLabel* textLine(int pixelSize, bool bold, const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, currentBrandTheme().textColour());
    label->setPalette(palette);
    return label;
}

} // namespace

AboutPage::AboutPage(AboutRouteArgs args, QWidget* parent) : PageScaffold(aboutFields(), parent) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("aboutColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = buildColumnLayout(column, 0, QMargins(20, 20, 20, 20));

    AsyncAssetImageOptions logoOptions;
    logoOptions.width = 150;
    logoOptions.height = 150;
    // The completer is moved out of `args`, so args.logo must not be used after this line.
    auto* logo = new AsyncAssetImage(std::move(args.logo), logoOptions);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(30);

    version_ = textLine(20, true, QStringLiteral("aboutVersion"));
    // The text has a placeholder for the version, so one key is not enough and a filler is passed.
    // It captures the label rather than the page, and it is a child of that label, so it cannot
    // outlive it.
    showTranslated(version_, [label = version_] {
        label->setText(translate(QStringLiteral("version_current"), std::nullopt,
                                 {{QStringLiteral("version"), appGlobals().appVersion()}}));
    });
    layout->addWidget(version_);
    layout->addSpacing(40);

    description_ = textLine(16, false, QStringLiteral("aboutDescription"));
    showTranslation(description_, QStringLiteral("app_intent"));
    layout->addWidget(description_);
    layout->addSpacing(30);

    // Hidden while a store reviews the build: the review build must not offer its own updates.
    if (!isRemoteStatusOn("app_review_switch")) {
        update_ = new StyledButton(QString(), textButtonStyle(currentBrandTheme()));
        update_->setObjectName(QStringLiteral("aboutUpdateButton"));
        QFont font = update_->font();
        font.setPixelSize(20);
        font.setBold(true);
        update_->setFont(font);
        showTranslation(update_, QStringLiteral("update_check"));
        // The handler captures nothing of the page; `this` only ties the connection to the page's
        // lifetime.
        connect(update_, &QPushButton::clicked, this, [] { detach(checkForUpdate()); });
        layout->addWidget(update_, 0, Qt::AlignHCenter);
    }

    // Checked once, while the page is built: a change of the admin state shows only on a page made
    // afterwards.
    if (userModelOf(this)->isAdmin()) {
        diagnostics_ = new DiagnosticsPanel;
        layout->addWidget(diagnostics_);
    }
    layout->addStretch(1);
    setFormColumn(this, column);
}

} // namespace tesk
