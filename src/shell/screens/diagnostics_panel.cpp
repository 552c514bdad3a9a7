/*
 * Shows the client's identity facts, host lists and host test results, and lets an administrator
 * switch the API host or the app word and look up the hosts behind a page. The constructor builds
 * fields and buttons once, while repaint() discards and rebuilds facts and lists from global
 * state; a timer repeats that while a host test is pending. Longer work runs in detached
 * coroutines that hold a QPointer, because the screen may close during a wait. An accepted host
 * leads on to switchAppIdentity(), which sets the client up again and restores the old word on
 * failure.
 */
#include "shell/screens/diagnostics_panel.h"

#include "account/input_validators.h"
#include "api/api_environment.h"
#include "api/backup_pages.h"
#include "api/discovery.h"
#include "api/host_lists.h"
#include "api/signing.h"
#include "connection/app_context.h"
#include "connection/native_binding.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "shell/screens/app_reinitialiser.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/painters.h"
#include "ui/retranslation.h"
#include "ui/shared_views.h"
#include "ui/snack_bar.h"
#include "ui/tile_button.h"

#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {

// The interface declares its destructor out of line, so one source has to define it; it sits here
// beside the code that calls the interface.
AppReinitialiser::~AppReinitialiser() = default;

namespace {

using namespace std::chrono_literals;

const QString kDefaultWord = QStringLiteral("tesk");
// With the pause below this bounds the wait for a screen: 60 * 500 ms is 30 seconds.
constexpr int kScreenLookups = 60;
constexpr auto kScreenLookupPause = 500ms;

bool secondBrand() {
    return currentBrandTheme().isSecondBrand();
}

// Without a colour the brand's text colour is read once, as the label is built. Labels in the
// facts and lists take up a new brand by being rebuilt in repaint().
QLabel* textLabel(const QString& text, int pixelSize, bool bold = false,
                  std::optional<QColor> colour = std::nullopt,
                  Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(align);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour.value_or(currentBrandTheme().textColour()));
    label->setPalette(palette);
    return label;
}

QColor sectionColour() {
    return secondBrand() ? QColor(0xFFF8B500) : QColor(0xFF0EBA6C);
}

QColor channelColour() {
    return secondBrand() ? QColor(0xFFEB363A) : QColor(0xFFF76525);
}

void addSectionTitle(QVBoxLayout* layout, const QString& key, const QString& fallback) {
    layout->addSpacing(10);
    layout->addWidget(
        textLabel(translate(key, fallback), 26, true, sectionColour(), Qt::AlignHCenter));
    layout->addSpacing(10);
}

QLineEdit* buildField(const char* name, const QString& hint) {
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setPlaceholderText(hint);
    field->setMinimumHeight(40);
    // Keeps an on-screen keyboard from capitalising or completing what is typed, as hosts and app
    // words have to arrive exactly as entered.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                               Qt::ImhUrlCharactersOnly);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: 1px "
                                        "solid black; border-radius: 4px; padding: 0 8px; }"));
    return field;
}

QWidget* spinner() {
    auto* view = new CircularProgressIndicator(4, QColor(0xFFFFC107));
    view->setFixedSize(24, 24);
    return view;
}

// Takes JSON of any shape: a value that is no object, or whose message is missing or not a string,
// gives an empty string instead of an exception from get().
QString errorMessageText(const Json& error) {
    if (!error.is_object())
        return {};
    auto it = error.find("message");
    return it != error.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// Separates errors that carry a message from those that do not; pingRow() opens a dialog for the
// first kind and leaves the second to the mark in the results.
bool hasErrorMessage(const ProbeResult& result) {
    const Json& error = result.error();
    return error.is_object() && error.contains("message") && error["message"].is_string();
}

MessageDialog* failureDialog(const QString& title, QStringList lines) {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.title = title;
    fields.titleColor = failureRed();
    // The first line becomes the main message and the rest go below it: {"a", "b", "c"} gives "a"
    // with "b" and "c" under it. An empty list leaves both parts empty. The list is a copy, so the
    // caller's stays whole.
    if (!lines.isEmpty())
        fields.message = lines.takeFirst();
    fields.lines = std::move(lines);
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("diagnosticsFailureDialog"));
    return dialog;
}

// The failure dialog: the translated message, or one line per failure.
void showDiagnosticsResult(const QString& message, const std::vector<ProbeResult>& failures = {}) {
    QStringList lines;
    // Failures win over the message: when there are some, message is not looked at, which is why
    // the discovery path passes an empty one.
    if (failures.empty()) {
        lines << translate(message);
    } else {
        for (const ProbeResult& failure : failures)
            lines << errorMessageText(failure.error());
    }
    openDialog(failureDialog(translate(QStringLiteral("brain_change_failed_title")), lines));
}

void showSwitchSuccess() {
    MessageDialogFields fields;
    fields.picture = new MaterialIconView(icons::kCheckCircle, 60, currentBrandTheme().accent());
    fields.title = translate(QStringLiteral("brain_change_success_title"));
    fields.message = translate(QStringLiteral("brain_change_success_msg"));
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("diagnosticsSuccessDialog"));
    openDialog(dialog);
}

// Undoes the word change of switchAppIdentity(). When the word never changed there is nothing to
// undo, and the early return spares the listeners a needless round.
void restoreAppWord(const QString& word) {
    if (appGlobals().appWord() == word)
        return;
    // Same order as in switchAppIdentity(): the word is set between the two notifications, and the
    // brand theme is refreshed before the second one.
    beforeGlobalParametersChange();
    appGlobals().setAppWord(word);
    refreshBrandTheme();
    afterGlobalParametersChange();
}

void clearLayout(QWidget* widget) {
    // The list is a copy, so deleting children does not disturb the loop. Deeper widgets go with
    // their parents. The delete is immediate, so this must not run from inside a handler of one of
    // these children.
    const auto children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
}

// Views added to a box that is already shown stay hidden until they are shown themselves.
void showChildren(QWidget* widget) {
    const auto children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        child->show();
}

} // namespace

// The pattern takes "my-app_2" and refuses "my app". It also takes empty text, which
// switchAppIdentity() later replaces with kDefaultWord.
bool isAcceptableAppWord(const QString& word) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]*$"));
    return !containsInvalidInput(word) && allowed.match(word).hasMatch();
}

DiagnosticsPanel::DiagnosticsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("diagnosticsPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    // One controller for each of the two buttons, so each button shows its own work as busy.
    changeController_ = new TileController(this, 600ms);
    pageController_ = new TileController(this, 600ms);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // facts_ and lists_ start as empty boxes for repaint() to fill. The fields and buttons are
    // kept outside them, so a repaint does not lose half-typed text or the focus.
    facts_ = new QWidget;
    facts_->setObjectName(QStringLiteral("diagnosticsFacts"));
    layout->addWidget(facts_);

    layout->addSpacing(50);
    auto* brainTitle = new QWidget;
    auto* brainLayout = new QVBoxLayout(brainTitle);
    brainLayout->setContentsMargins(0, 0, 0, 0);
    addSectionTitle(brainLayout, QStringLiteral("setting_brain"), QStringLiteral("setting_brain"));
    layout->addWidget(brainTitle);
    auto* hostLabel = textLabel(QString(), 18, true);
    showTranslation(hostLabel, QStringLiteral("brain_url"));
    layout->addWidget(hostLabel);
    // The hint is the first host of the active list, or empty when the list is; the text set next
    // is the host in use now.
    hostField_ = buildField("diagnosticsHostField", activeHostList().value(0));
    hostField_->setText(apiEnvironment().chosenHost);
    layout->addWidget(hostField_);
    layout->addSpacing(15);
    auto* appLabel = textLabel(QString(), 18, true);
    showTranslation(appLabel, QStringLiteral("brain_app"));
    layout->addWidget(appLabel);
    appField_ = buildField("diagnosticsAppField", kDefaultWord);
    appField_->setText(appGlobals().appWord());
    layout->addWidget(appField_);
    connect(hostField_, &QLineEdit::returnPressed, appField_,
            [this] { appField_->setFocus(Qt::TabFocusReason); });
    connect(appField_, &QLineEdit::returnPressed, this, [this] { applyCustomHost(); });
    layout->addSpacing(50);
    TileButtonFields change;
    change.onTap = [this] { applyCustomHost(); };
    change.controller = changeController_;
    changeButton_ = new TileButton(std::move(change));
    changeButton_->setObjectName(QStringLiteral("diagnosticsChangeButton"));
    showTranslated(changeButton_, [button = changeButton_] {
        button->setLabel(translate(QStringLiteral("brain_change")));
    });
    layout->addWidget(changeButton_, 0, Qt::AlignHCenter);
    layout->addSpacing(30);

    lists_ = new QWidget;
    lists_->setObjectName(QStringLiteral("diagnosticsLists"));
    layout->addWidget(lists_);

    layout->addSpacing(50);
    auto* needleTitle = new QWidget;
    auto* needleLayout = new QVBoxLayout(needleTitle);
    needleLayout->setContentsMargins(0, 0, 0, 0);
    addSectionTitle(needleLayout, QStringLiteral("needle_test"), QStringLiteral("Needle Test"));
    layout->addWidget(needleTitle);
    auto* pageLabel = textLabel(QString(), 18, true);
    showTranslated(pageLabel, [pageLabel] {
        pageLabel->setText(translate(QStringLiteral("needle_url"), QStringLiteral("Url")));
    });
    layout->addWidget(pageLabel);
    pageField_ = buildField("diagnosticsPageField", QString());
    layout->addWidget(pageField_);
    connect(pageField_, &QLineEdit::returnPressed, this, [this] { runNeedleTest(); });
    layout->addSpacing(50);
    TileButtonFields needle;
    needle.onTap = [this] { runNeedleTest(); };
    needle.controller = pageController_;
    needleButton_ = new TileButton(std::move(needle));
    needleButton_->setObjectName(QStringLiteral("diagnosticsNeedleButton"));
    showTranslated(needleButton_, [button = needleButton_] {
        button->setLabel(
            translate(QStringLiteral("get_needle_domain"), QStringLiteral("Get Needle Domain")));
    });
    layout->addWidget(needleButton_, 0, Qt::AlignHCenter);
    layout->addSpacing(30);

    repaint();
    // The first paint comes before the core has answered and shows "N/A" and "null" in its places;
    // this task paints again once both answers are in.
    detach(loadCoreFacts(QPointer<DiagnosticsPanel>(this)));
    startAutoRefresh();
}

DiagnosticsPanel::~DiagnosticsPanel() = default;

bool DiagnosticsPanel::refreshing() const {
    return refreshTimer_ && refreshTimer_->isActive();
}

// Texts in the facts and lists are translated as they are built, so a new language needs a rebuild
// of both.
void DiagnosticsPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isLanguageChange(event))
        repaint();
}

// Both waits use the context alone, so one test of self after the second is enough before the
// panel's members are touched. A missing context leaves the placeholders standing.
QCoro::Task<> DiagnosticsPanel::loadCoreFacts(QPointer<DiagnosticsPanel> self) {
    auto context = registry().get<AppContext>();
    if (!context)
        co_return;
    const std::optional<QString> version = co_await getTunnelVersion(*context);
    const std::optional<QString> device = co_await context->readCoreDeviceId();
    if (!self)
        co_return;
    self->coreVersion_ = version;
    self->coreDeviceId_ = device;
    self->repaint();
}

namespace {

// Status 0 marks a test still running, and a record without a status counts as one. Positive means
// passed and negative failed, as buildLists() shows them.
bool anyTestUnderWay() {
    const Json& table = apiEnvironment().hostTestTable;
    for (const auto& record : table) {
        if (record.is_object() && record.value("status", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

// Called at the end of each repaint, so it must be cheap to repeat: it returns when the timer
// already runs or no test is pending. The timer is created on first need and then reused.
void DiagnosticsPanel::startAutoRefresh() {
    if (refreshing() || !anyTestUnderWay())
        return;
    if (!refreshTimer_) {
        refreshTimer_ = new QTimer(this);
        refreshTimer_->setInterval(kDiagnosticsRefreshInterval);
        connect(refreshTimer_, &QTimer::timeout, this, [this] {
            // Stops before the repaint, not instead of it: this last pass shows the final results,
            // and the startAutoRefresh() inside it finds nothing pending and leaves the timer off.
            if (!anyTestUnderWay())
                refreshTimer_->stop();
            repaint();
        });
    }
    refreshTimer_->start();
}

void DiagnosticsPanel::repaint() {
    clearLayout(facts_);
    // A widget holds one layout and Qt refuses a second, so the old one has to go before the new
    // one is made. Deleting the layout also discards its spacers, which clearLayout() does not
    // reach.
    delete facts_->layout();
    auto* factsLayout = new QVBoxLayout(facts_);
    factsLayout->setContentsMargins(0, 20, 0, 20);
    factsLayout->setSpacing(2);
    buildFacts(factsLayout);

    clearLayout(lists_);
    delete lists_->layout();
    auto* listsLayout = new QVBoxLayout(lists_);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->setSpacing(4);
    buildLists(listsLayout);
    showChildren(facts_);
    showChildren(lists_);
    // A test may have begun since the last paint, from a row here or elsewhere in the client, so
    // each repaint gives the timer a chance to start.
    startAutoRefresh();
}

void DiagnosticsPanel::buildFacts(QVBoxLayout* layout) {
    // The value is handed over twice: already joined into the fallback, as in "Core ==> 1.2", and
    // as a placeholder for a translated text to fill in.
    const auto fact = [layout](const char* key, const QString& fallback, const QString& placeholder,
                               const QString& value) {
        layout->addWidget(
            textLabel(translate(QLatin1String(key), fallback, {{placeholder, value}}), 14));
    };
    AppGlobals& globals = appGlobals();
    const DeviceIdentity& identity = deviceIdentity();
    // Empty until loadCoreFacts() is done, and afterwards too if the core gave no version.
    const QString core = coreVersion_.value_or(QStringLiteral("N/A"));
    fact("app_core", QStringLiteral("Core ==> ") + core, QStringLiteral("core"), core);
    fact("app_bundle_id", QStringLiteral("Bundle ID ==> ") + globals.bundleId(),
         QStringLiteral("bundleID"), globals.bundleId());
    fact("app_build_number", QStringLiteral("Build Number ==> ") + globals.buildNumber(),
         QStringLiteral("buildNumber"), globals.buildNumber());
    fact("app_default_app", QStringLiteral("Default App ==> ") + kDefaultWord,
         QStringLiteral("app"), kDefaultWord);
    fact("app_app", QStringLiteral("App ==> ") + globals.appWord(), QStringLiteral("app"),
         globals.appWord());
    fact("app_channel", QStringLiteral("Channel ==> ") + globals.appChannel(),
         QStringLiteral("channel"), globals.appChannel());
    fact("app_source", QStringLiteral("Source ==> ") + globals.startSource,
         QStringLiteral("source"), globals.startSource);
    fact("app_device", QStringLiteral("Device ==> ") + identity.deviceId, QStringLiteral("device"),
         identity.deviceId);
    // The word "null" is for display only. The hash below is taken from the optional itself, so a
    // missing id is not hashed as that word.
    const QString coreDevice = coreDeviceId_.value_or(QStringLiteral("null"));
    fact("core_device",
         QStringLiteral("Core GetDeviceID / md5 ==> ") + coreDevice + QStringLiteral(" / ") +
             md5Hex(coreDeviceId_),
         QStringLiteral("device"), coreDevice);
    fact("app_device_uuid",
         QStringLiteral("Native Device UUID / md5 ==> ") + identity.windowsMachineId +
             QStringLiteral(" / ") + md5Hex(std::optional<QString>(identity.windowsMachineId)),
         QStringLiteral("device"), identity.windowsMachineId);

    const auto mapLines = [layout](const Json& map) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            layout->addWidget(
                textLabel(fromStd(it.key()) + QStringLiteral(" ==> ") + jsonValueText(*it), 14));
        }
    };
    layout->addSpacing(20);
    layout->addWidget(textLabel(
        translate(QStringLiteral("clipboard_data"), QStringLiteral("Clipboard Data")), 16, true));
    const Json& clipboard = apiEnvironment().clipboardAttribution;
    // Tests the type first, so a value that is not an object is shown as no data instead of being
    // walked by mapLines().
    if (!clipboard.is_object() || clipboard.empty())
        layout->addWidget(textLabel(
            translate(QStringLiteral("clipboard_data_empty"), QStringLiteral("-- No Data --")),
            14));
    else
        mapLines(clipboard);
    layout->addSpacing(20);
    layout->addWidget(textLabel(
        translate(QStringLiteral("app_device_info"), QStringLiteral("Device Info Plugin")), 16,
        true));
    if (identity.deviceInfoMap.is_object())
        mapLines(identity.deviceInfoMap);
}

void DiagnosticsPanel::buildLists(QVBoxLayout* layout) {
    addSectionTitle(layout, QStringLiteral("domain_result"), QStringLiteral("Domain Result"));
    // Each key is a host and its record holds status, start and duration. The rows are a snapshot:
    // a test that ends later shows up at the next repaint.
    const Json& table = apiEnvironment().hostTestTable;
    for (auto it = table.begin(); it != table.end(); ++it) {
        // value() throws on anything but an object, so such a record is skipped.
        if (!it->is_object())
            continue;
        const QString host = fromStd(it.key());
        const int status = it->value("status", 0);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("diagnosticsResultRow"));
        row->setProperty("host", host);
        row->setProperty("status", status);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new BulletLinkRow(host, currentBrandTheme().textColour()), 1);
        // The start is in milliseconds since the epoch and is shown in local time. A finished test
        // adds a second line, "120ms" for a duration of 120; a running one has no duration to
        // show.
        QString when = QDateTime::fromMSecsSinceEpoch(it->value("start", qint64(0)))
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (status != 0)
            when +=
                u'\n' + QString::number(it->value("duration", qint64(0))) + QStringLiteral("ms");
        line->addWidget(textLabel(when, 12, false, std::nullopt, Qt::AlignRight));
        line->addSpacing(8);
        if (status == 0)
            line->addWidget(spinner());
        else if (status > 0)
            line->addWidget(new MaterialIconView(icons::kCheck, 24, QColor(0xFF4CAF50)));
        else
            line->addWidget(new MaterialIconView(icons::kClose, 24, failureRed()));
        line->addSpacing(8);
        layout->addWidget(row);
    }

    addSectionTitle(layout, QStringLiteral("domain_list"), QStringLiteral("Domain List"));
    // The last argument picks what a row's test button does: false pings the address as a host,
    // true runs the needle test on it as a page.
    addHostRows(layout, activeHostList(), std::nullopt, false);
    addSectionTitle(layout, QStringLiteral("needle_list"), QStringLiteral("Needle List"));
    addHostRows(layout, activeBackupPageList(), std::nullopt, true);

    // Every channel's hubs, not only this build's: an administrator compares them.
    const std::vector<ChannelHubs> channels = hubChannels();
    // With no channel lists the whole block is left out, heading included. Otherwise this build's
    // channel is named first and the hubs of each channel follow.
    if (!channels.empty()) {
        const QString channel = appGlobals().appChannel();
        addSectionTitle(layout, QStringLiteral("domain_list_channel_default"),
                        QStringLiteral("Channel Default Domain List"));
        layout->addWidget(textLabel(translate(QStringLiteral("app_channel"),
                                              QStringLiteral("Channel ==> ") + channel,
                                              {{QStringLiteral("channel"), channel}}),
                                    20, true, channelColour(), Qt::AlignHCenter));
        for (const ChannelHubs& entry : channels) {
            QLabel* name = textLabel(entry.channel, 20, true, channelColour(), Qt::AlignHCenter);
            name->setObjectName(QStringLiteral("diagnosticsChannelName"));
            layout->addWidget(name);
            addHostRows(layout, entry.hubs, std::nullopt, false);
        }
    }
    addSectionTitle(layout, QStringLiteral("domain_list_default"),
                    QStringLiteral("Default Domain List"));
    addHostRows(layout, builtInHubDomains(), std::nullopt, false);
    addSectionTitle(layout, QStringLiteral("needle_list_default"),
                    QStringLiteral("Default Needle List"));
    addHostRows(layout, builtInBackupPages(), std::nullopt, true);
}

void DiagnosticsPanel::addHostRows(QVBoxLayout* layout, const QStringList& hosts,
                                   std::optional<QColor> colour, bool pageTest) {
    for (const QString& host : hosts)
        layout->addWidget(buildHostRow(host, colour, pageTest));
}

// Serves the panel's own lists and the needle result dialog. Without a colour the row follows the
// brand, while the dialog passes black.
QWidget* DiagnosticsPanel::buildHostRow(const QString& address, std::optional<QColor> colour,
                                        bool pageTest) {
    const QColor iconColour =
        colour.value_or(secondBrand() ? QColor(Qt::black) : QColor(Qt::white));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("diagnosticsHostRow"));
    row->setProperty("address", address);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new BulletLinkRow(address, colour.value_or(currentBrandTheme().textColour())),
                    1);
    line->addSpacing(15);
    auto* copy = new IconButton(icons::kContentCopy, 22, iconColour);
    copy->setObjectName(QStringLiteral("diagnosticsCopyButton"));
    connect(copy, &QAbstractButton::clicked, row, [row, address] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(address);
        showSnackBar(row, translate(QStringLiteral("clipboard_copied"), std::nullopt,
                                    {{QStringLiteral("text"), address}}));
    });
    line->addWidget(copy);
    const Json& table = apiEnvironment().hostTestTable;
    // Host tests are recorded in the shared table and page tests in this panel's busyPages_;
    // either one makes the row busy. The lookup needs the exact address text, and an unknown
    // address gives end().
    const auto record = table.find(toStd(address));
    const bool testing =
        (record != table.end() && record->is_object() && record->value("status", 0) == 0) ||
        busyPages_.contains(address);
    // A busy row ends here with a spinner and gets no test button, so a second test of the same
    // address cannot be started from it.
    if (testing) {
        line->addSpacing(8);
        line->addWidget(spinner());
        line->addSpacing(8);
        return row;
    }
    auto* test = new IconButton(icons::kNetworkPing, 22, iconColour);
    test->setObjectName(QStringLiteral("diagnosticsTestButton"));
    QPointer<DiagnosticsPanel> self(this);
    connect(test, &QAbstractButton::clicked, row, [self, address, pageTest] {
        // The click's own row goes away with the repaint; leave the handler first.
        QTimer::singleShot(0, self, [self, address, pageTest] {
            // A row shown in the result dialog can outlive the panel, so the pointer is tested
            // when the deferred call runs, not when the row is built.
            if (!self)
                return;
            if (pageTest)
                self->runNeedleTest(address);
            else
                self->pingRow(address);
        });
    });
    line->addWidget(test);
    return row;
}

void DiagnosticsPanel::pingRow(const QString& address) {
    QPointer<DiagnosticsPanel> self(this);
    // Repaints first, so the row already shows the outcome behind the dialog. Success, and a
    // failure without a message, open no dialog.
    ProbeCallback done = [self, address](const ProbeResult& result) {
        if (!self)
            return;
        self->repaint();
        if (hasErrorMessage(result))
            openDialog(failureDialog(address, {errorMessageText(result.error())}));
    };
    detach(pingHost(address, std::move(done)));
    // Comes after the start, so that a record already entered for this test shows its spinner and
    // sets the refresh timer going.
    repaint();
}

void DiagnosticsPanel::showProgress(TileController* controller) {
    // busy_ is one flag for the whole panel, while the controller marks a single button. A needle
    // test started from its field therefore holds back applyCustomHost() as well.
    busy_ = true;
    controller->setBusy(true);
}

void DiagnosticsPanel::hideProgress(TileController* controller) {
    busy_ = false;
    controller->setBusy(false);
}

void DiagnosticsPanel::applyCustomHost() {
    // Drops a second tap or Enter during a change. The task runs up to its first wait before
    // detach() returns, so busy_ is already set when the next event arrives, and the panel is
    // still there for the task's first lines.
    if (busy_)
        return;
    detach(applyCustomHostTask(QPointer<DiagnosticsPanel>(this)));
}

// Takes one of two ways. A typed host is probed and adopted only if it answers; an empty field
// gives up the fixed host and lets discovery find one. Either way a chosen host leads to
// switchAppIdentity().
QCoro::Task<> DiagnosticsPanel::applyCustomHostTask(QPointer<DiagnosticsPanel> self) {
    self->showProgress(self->changeController_);
    // The word is tested before the host is touched, so a bad word leaves both settings as they
    // were.
    if (!isAcceptableAppWord(self->appField_->text().trimmed())) {
        self->hideProgress(self->changeController_);
        openDialog(failureDialog(translate(QStringLiteral("brain_app_invalid")),
                                 {translate(QStringLiteral("invalid_character"))}));
        co_return;
    }
    // Copied before the wait, so edits made during the probe do not change which host is adopted.
    const QString host = self->hostField_->text().trimmed();
    if (!host.isEmpty()) {
        // Runs with the probe's result and holds its own copy of the host. The host is adopted
        // even if the panel has closed by then; only the identity switch needs the panel, for the
        // word in its field.
        ProbeCallback accepted = [self, host](const ProbeResult& result) {
            if (!result.succeeded())
                return;
            ApiEnvironment& environment = apiEnvironment();
            // The host is stored only when it differs from the current one; confirming the same
            // host still marks it as chosen and goes on to the identity switch.
            if (environment.chosenHost != host) {
                chooseHost(host);
                detach(currentPreferences()->setPreference(keys::host.text(), toStd(host)));
            }
            environment.setHostChosen(true);
            markTestHub();
            if (self)
                detach(switchAppIdentity(self));
            if (!environment.chosenIsKnown) {
                DiscoveryOptions options;
                options.customHost = true;
                // Whatever host this discovery settles on, the callback puts the typed one back,
                // so the search cannot replace the administrator's choice.
                options.onChosen = [host] {
                    chooseHost(host);
                    markTestHub();
                };
                detach(discoverHosts(std::move(options)));
            }
        };
        const std::optional<ProbeResult> result = co_await pingHost(host, accepted);
        // An empty optional carries no outcome to report, so nothing is shown. A failed probe
        // shows its own message, or the general text when it has none.
        if (result && !result->succeeded()) {
            const QString message = errorMessageText(result->error());
            showDiagnosticsResult(message.isEmpty() ? QStringLiteral("brain_host_unanswered")
                                                    : message);
        }
    } else {
        apiEnvironment().setHostChosen(false);
        DiscoveryOptions options;
        options.onChosen = [self] {
            // A choice reported after busy_ has been cleared is ignored, so a late one neither
            // rewrites the field nor starts another switch.
            if (!self || !self->busy_)
                return;
            self->hostField_->setText(apiEnvironment().chosenHost);
            // The stored host is removed rather than overwritten, because this one was found by
            // discovery and not fixed by hand.
            detach(currentPreferences()->removePreference(keys::host.text()));
            detach(switchAppIdentity(self));
        };
        options.onFailureSummary = [](std::vector<ProbeResult> summary) {
            if (!summary.empty())
                showDiagnosticsResult(QString(), summary);
        };
        co_await discoverHosts(std::move(options));
    }
    if (self)
        self->hideProgress(self->changeController_);
}

QCoro::Task<> DiagnosticsPanel::switchAppIdentity(QPointer<DiagnosticsPanel> self) {
    if (!self)
        co_return;
    // Kept for two uses: reinitialise() needs the word before the change, and a failure puts it
    // back.
    const QString remembered = appGlobals().appWord();
    QString word = self->appField_->text().trimmed();
    // An empty field means the default word, and the field is updated to show what is really
    // applied.
    if (word.isEmpty()) {
        word = kDefaultWord;
        self->appField_->setText(word);
    }
    try {
        // With an unchanged word only the notifications are skipped. The client is still
        // reinitialised below, because the host may have changed.
        if (word != remembered) {
            beforeGlobalParametersChange();
            appGlobals().setAppWord(word);
            refreshBrandTheme();
            afterGlobalParametersChange();
        }
        if (auto reinitialiser = registry().get<AppReinitialiser>())
            co_await reinitialiser->reinitialise(remembered);
        // Waits for a screen to hold the success dialog, looking after 0.5 s and then every 0.5 s
        // up to 60 times. If none appears the switch still stands, just without the dialog. The
        // panel may be gone by now, so it is not touched in this stretch.
        QWidget* screen = nullptr;
        for (int i = 0; i < kScreenLookups && !screen; ++i) {
            co_await sleepFor(kScreenLookupPause);
            screen = navigatorContext();
        }
        if (screen)
            showSwitchSuccess();
    } catch (...) {
        logDebug(QStringLiteral("app identity switch: ") + describeError(std::current_exception()));
        // Only the word is rolled back. The chosen host stays, as does whatever reinitialise() had
        // finished before it threw.
        restoreAppWord(remembered);
        showDiagnosticsResult(QStringLiteral("brain_app_invalid"));
    }
    if (self)
        self->hideProgress(self->changeController_);
}

void DiagnosticsPanel::runNeedleTest(std::optional<QString> page) {
    // While a test from the field runs, row tests are refused too. A row test does not set this
    // controller, so several rows can be tested side by side.
    if (pageController_->busy())
        return;
    const bool fromField = !page;
    const QString target = page.value_or(pageField_->text().trimmed());
    if (fromField)
        showProgress(pageController_);
    else {
        // A row test marks its address instead of the button, and the repaint turns that row's
        // test button into a spinner.
        busyPages_.insert(target);
        repaint();
    }
    detach(needleTestTask(QPointer<DiagnosticsPanel>(this), target, fromField));
}

QCoro::Task<> DiagnosticsPanel::needleTestTask(QPointer<DiagnosticsPanel> self, QString target,
                                               bool fromField) {
    // Undoes exactly what runNeedleTest() set for this kind of test, the button's progress or the
    // address in busyPages_. With the panel gone there is nothing left to undo.
    const auto endBusy = [self, target, fromField] {
        if (!self)
            return;
        if (fromField)
            self->hideProgress(self->pageController_);
        else {
            self->busyPages_.remove(target);
            self->repaint();
        }
    };
    // Reached when the field is empty or holds only blanks, as it was trimmed. The busy state is
    // cleared before leaving, or the button would stay blocked.
    if (target.isEmpty()) {
        endBusy();
        if (self)
            openDialog(failureDialog(translate(QStringLiteral("needle_url_invalid_title"),
                                               QStringLiteral("Needle Test Failed")),
                                     {translate(QStringLiteral("needle_url_invalid_msg"),
                                                QStringLiteral("Url is required"))}));
        co_return;
    }
    const QStringList hosts = co_await fetchNeedleHosts(target);
    // If the panel closed during the fetch, the result is dropped without a dialog.
    if (self) {
        QList<QWidget*> content;
        auto* mark = new QWidget;
        auto* markLayout = new QVBoxLayout(mark);
        markLayout->setContentsMargins(0, 10, 0, 30);
        markLayout->addWidget(new MaterialIconView(icons::kInfoOutline, 60, QColor(0xFF4CAF50)), 0,
                              Qt::AlignHCenter);
        content << mark;
        content << textLabel(target, 26, true, currentBrandTheme().accent(), Qt::AlignHCenter);
        // These rows ping their host, since the addresses are hosts and no longer pages. They
        // belong to the dialog, so repaint() does not rebuild them and they keep the look they
        // were built with. With no hosts the dialog shows just the page's address.
        for (const QString& host : hosts)
            content << self->buildHostRow(host, QColor(Qt::black), false);
        MessageDialogFields fields;
        fields.content = content;
        auto* dialog = new MessageDialog(std::move(fields));
        dialog->setObjectName(QStringLiteral("needleResultDialog"));
        openDialog(dialog);
    }
    endBusy();
}

} // namespace tesk
