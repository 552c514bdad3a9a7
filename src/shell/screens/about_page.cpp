/*
 * Builds a fixed column of logo, version and description once, then lets followSwitches() add or
 * remove the update button and the diagnostics panel below them. The constructor calls it once and
 * connects it to the user model's and the remote configuration's signals, so both widgets follow
 * their conditions while the page is open. A null member means the widget is absent, so a repeated
 * call with nothing changed does nothing.
 */
#include "shell/screens/about_page.h"

#include "account/user_model.h"
#include "api/remote_config.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "shell/screens/diagnostics_panel.h"
#include "shell/screens/update_check.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/form_parts.h"
#include "ui/retranslation.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tesk {
namespace {

PageScaffoldFields aboutFields() {
    PageScaffoldFields fields = formScaffoldFields();
    fields.titleText = QString();
    return fields;
}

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

StyledButton* buildUpdateButton() {
    auto* button = new StyledButton(QString(), textButtonStyle(currentBrandTheme()));
    button->setObjectName(QStringLiteral("aboutUpdateButton"));
    QFont font = button->font();
    font.setPixelSize(20);
    font.setBold(true);
    button->setFont(font);
    showTranslation(button, QStringLiteral("update_check"));
    QObject::connect(button, &QPushButton::clicked, button, [] { detach(checkForUpdate()); });
    return button;
}

// Out of the layout at once, gone once the events under way are through with it.
template <typename W> void dropWidget(W*& widget) {
    widget->hide();
    widget->deleteLater();
    // The parameter is a reference, so this clears the page's own member: the next
    // followSwitches() sees the widget as absent and can build a new one.
    widget = nullptr;
}

} // namespace

AboutPage::AboutPage(AboutRouteArgs args, QWidget* parent) : PageScaffold(aboutFields(), parent) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("aboutColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = buildColumnLayout(column, 0, QMargins(20, 20, 20, 20));
    layout_ = layout;

    AsyncAssetImageOptions logoOptions;
    logoOptions.width = 150;
    logoOptions.height = 150;
    auto* logo = new AsyncAssetImage(std::move(args.logo), logoOptions);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(30);

    version_ = textLine(20, true, QStringLiteral("aboutVersion"));
    // The text comes from a function rather than a bare key because the version has to be filled
    // into it.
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

    layout->addStretch(1);
    // Runs after layout_ and description_ are set, since it works out its insert position from
    // them.
    followSwitches();
    setFormColumn(this, column);
    connect(userModelOf(this), &UserModel::changed, this, &AboutPage::followSwitches);
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this,
            &AboutPage::followSwitches);
}

// The constructor adds logo, gap, version, gap, description, gap and stretch in that order. With
// the description at index 4, below is 6, the place of the stretch, so what is inserted there
// lands between the gap and the stretch. Another item between description and stretch would shift
// this.
void AboutPage::followSwitches() {
    // Hidden while a store reviews the build: the review build must not offer its own updates.
    const bool review = isRemoteStatusOn("app_review_switch");
    // Under the description, after its gap.
    const int below = layout_->indexOf(description_) + 2;
    if (review && update_)
        dropWidget(update_);
    else if (!review && !update_) {
        update_ = buildUpdateButton();
        // A panel that is already there moves down by one, so the button stands above it whichever
        // of the two came first.
        layout_->insertWidget(below, update_, 0, Qt::AlignHCenter);
    }

    const bool admin = userModelOf(this)->isAdmin();
    if (!admin && diagnostics_)
        dropWidget(diagnostics_);
    else if (admin && !diagnostics_) {
        // The panel starts reading the core's facts as soon as it is built, so it is created for
        // an administrator instead of being built hidden.
        diagnostics_ = new DiagnosticsPanel;
        layout_->insertWidget(update_ ? layout_->indexOf(update_) + 1 : below, diagnostics_);
    }
}

} // namespace tesk
