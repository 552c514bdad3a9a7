/*
 * Shows an account's device sessions as a grid and frees one of them on request. Whether
 * args_.signIn is set decides the mode: with it the page shows the sessions it was given and
 * passes the picked one on; without it the page follows the user model, loads the sessions after
 * sign-in and deletes them through the model. The sessions in devices_ are the single source for
 * the grid, and each carries its own loading mark. After a change to them or to loadingDevices_,
 * rebuildRows() makes the grid anew, so widgets in it must not be kept.
 */
#include "account/screens/device_list_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/screens/failure_to_show.h"
#include "account/user_model.h"
#include "api/refresh_bookkeeping.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/form_parts.h"
#include "ui/layout_items.h"
#include "ui/navigation.h"
#include "ui/painters.h"
#include "ui/retranslation.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Times before this count as unknown, which catches placeholder values such as the start of 1970.
const QDateTime kEarliestUse(QDate(2000, 1, 1), QTime(0, 0));
// Key added to a session's own JSON while its unbind runs, so the mark goes away together with the
// session.
const QString kLoading = QStringLiteral("loading");

QString hexOf(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

QLabel* rowText(const QString& text, int size, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(hexOf(formTextColour()))
                             .arg(size)
                             .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    return label;
}

// A line of size 12, or one just as high without text.
QLabel* optionalLine(const std::optional<QString>& text, QWidget* parent) {
    QLabel* label = rowText(text.value_or(QString()), 12, false, parent);
    if (!text)
        label->setFixedHeight(12);
    return label;
}

// A session without an id yields an empty string, so all such sessions compare as equal.
QString tokenIdOf(const Json& session) {
    return jsonText(session, "id").value_or(QString());
}

// A session that names no device counts as another device and gets an unbind button.
bool isThisDevice(const Json& session) {
    const std::optional<QString> device = jsonText(session, "device");
    return device && *device == deviceIdentity().deviceId;
}

// Sent without waiting, and skipped when no analytics service is registered, so reporting cannot
// delay an unbind.
void reportUnbind(bool replacing) {
    if (auto analytics = registry().get<AnalyticsService>()) {
        const QString type =
            replacing ? QStringLiteral("max reached") : QStringLiteral("user action");
        detach(analytics->logEvent(QStringLiteral("device_unbind"), Json{{"type", toStd(type)}}));
    }
}

} // namespace

DeviceRowTexts deviceRowTexts(const Json& session) {
    DeviceRowTexts texts;
    texts.name =
        jsonText(session, "device_name").value_or(translate(QStringLiteral("unknown_device")));
    texts.model = jsonText(session, "device_model");
    // The system version is shown only behind a platform name; without a platform the whole line
    // stays empty.
    if (const std::optional<QString> platform = jsonText(session, "platform")) {
        texts.platform = translate(*platform) + u' ' +
                         jsonText(session, "device_os_version").value_or(QString());
    }
    std::optional<QDateTime> used;
    if (const std::optional<QString> text = jsonText(session, "last_used"))
        used = parseUtcTime(*text);
    // Converted for display: 10:00 UTC is shown as 12:00 for a user at UTC+2.
    if (used)
        used = used->toLocalTime();
    const QString shown = used ? used->toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString();
    const bool known = used && *used >= kEarliestUse;
    // Selects one of two texts. A last use in 1970 parses but lies before kEarliestUse, so the key
    // becomes "device_last_used_unavailable", as it does when the time is missing or unreadable.
    texts.lastUsed = translate(QStringLiteral("device_last_used") +
                                   (known ? QString() : QStringLiteral("_unavailable")),
                               std::nullopt, {{QStringLiteral("last_used"), shown}});
    return texts;
}

DeviceListPage::DeviceListPage(DeviceListRouteArgs args, QWidget* parent)
    : PageScaffold(
          [] {
              PageScaffoldFields fields = formScaffoldFields();
              fields.titleText.reset();
              fields.titleKey = QStringLiteral("device_unbind_title");
              return fields;
          }(),
          parent),
      args_(std::move(args)) {
    setObjectName(QStringLiteral("deviceListPage"));
    if (args_.tokens) {
        for (const QVariant& session : *args_.tokens)
            devices_.append(fromVariant(session));
    }

    auto* column = new QWidget;
    auto* layout = buildColumnLayout(column, 0, QMargins(16, 0, 16, 24));
    progress_ = new LinearProgressIndicator(currentBrandTheme().accent(), column);
    progress_->setObjectName(QStringLiteral("deviceListLoading"));
    layout->addWidget(progress_);
    layout->addSpacing(8);
    table_ = new QWidget(column);
    table_->setObjectName(QStringLiteral("deviceTable"));
    grid_ = new QGridLayout(table_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(8);
    // The device column takes the spare width, and the action column stays as wide as its content.
    grid_->setColumnStretch(0, 1);
    layout->addWidget(table_);
    layout->addStretch(1);
    setFormColumn(this, column);

    // Row texts are translated while the rows are built, so a language change has to rebuild them.
    showTranslated(this, [this] { rebuildRows(); });
    // With a sign-in callback the page does not follow the model: it neither loads sessions nor
    // asks for an account.
    if (!args_.signIn) {
        connect(userModelOf(), &UserModel::changed, this, &DeviceListPage::onDependencyChange);
        // The signal tells only of later changes, so the present state is handled by hand. Because
        // wasSignedIn_ starts as false, opening the page while signed in counts as a new sign-in
        // and triggers the first load.
        onDependencyChange();
    }
}

DeviceListPage::~DeviceListPage() = default;

bool DeviceListPage::rowLoading(const QString& tokenId) const {
    for (const Json& session : devices_) {
        if (tokenIdOf(session) == tokenId)
            return session.value(toStd(kLoading), false);
    }
    return false;
}

void DeviceListPage::onDependencyChange() {
    UserModel* model = userModelOf();
    const bool signedIn = model->isSignedIn();
    // Set by the change from signed out to signed in and kept until a load starts; further changes
    // while signed in do not ask for another.
    reloadNeeded_ = reloadNeeded_ || (!wasSignedIn_ && signedIn);
    wasSignedIn_ = signedIn;
    if (signedIn) {
        // A load the busy model held back runs at a later change: the flag stays set.
        if (reloadNeeded_ && !model->busy()) {
            // Cleared before the load starts: the load works on the same model, and a change
            // signalled meanwhile would otherwise find the flag set and could start a second load.
            reloadNeeded_ = false;
            detach(loadDevices());
        }
        rebuildRows();
        return;
    }
    // The model can change several times while signed out; the flag keeps it to one sheet at a
    // time.
    if (accountSheetOpen_)
        return;
    accountSheetOpen_ = true;
    // After the current frame, so that a page still being opened is in place.
    QTimer::singleShot(0, this, [this] { detach(askForAccount()); });
}

QCoro::Task<> DeviceListPage::askForAccount() {
    QPointer<DeviceListPage> self(this);
    // The flag is cleared only once the sheet has closed, after which another change while signed
    // out may open it again.
    co_await showAccountRequiredSheet(this, true);
    if (self)
        accountSheetOpen_ = false;
}

QCoro::Task<> DeviceListPage::loadDevices() {
    QPointer<DeviceListPage> self(this);
    loadingDevices_ = true;
    rebuildRows();
    // The load ends on every way out, a forced sign-out included.
    BusyGuard guard([self] {
        if (self) {
            self->loadingDevices_ = false;
            self->rebuildRows();
        }
    });
    // Lives in the coroutine's frame, so it is still there when the callbacks fill it during the
    // wait.
    AccountOutcome outcome;
    UserStatusOptions options;
    options.devices = true;
    options.onError = outcome.errorSink();
    options.onDone = outcome.userSink();
    co_await userModelOf()->refreshUserStatus(std::move(options));
    if (!self)
        co_return;
    // Without a user the rows shown so far stay. With one they are replaced as a whole, which also
    // drops the loading marks of the old rows.
    if (outcome.user) {
        devices_.clear();
        for (const Json& session : outcome.user->tokens)
            devices_.append(session);
    }
    // The progress bar goes away and the new rows appear here, before a failure message is
    // awaited.
    guard.release();
    if (!outcome.failure)
        co_return;
    // A failed load closes the page, but only after the user has dismissed the message; the page
    // may be gone by then, so it is checked again.
    co_await showFormFailure(QStringList{}, errorMessageOf(outcome.failure).value_or(QString()));
    if (self)
        closeScreen(self);
}

void DeviceListPage::unbind(const QString& tokenId) {
    if (rowLoading(tokenId))
        return;
    detach(runUnbind(tokenId));
}

// The id is taken by value here and in the coroutines it calls. Marking the row rebuilds the grid
// and discards the clicked button, along with the string its handler holds, so a reference could
// dangle.
QCoro::Task<> DeviceListPage::runUnbind(QString tokenId) {
    setRowLoading(tokenId, true);
    const bool replacing = bool(args_.signIn);
    reportUnbind(replacing);
    if (replacing)
        co_await replaceDevice(tokenId);
    else
        co_await deleteDevice(tokenId);
}

QCoro::Task<> DeviceListPage::replaceDevice(QString tokenId) {
    QPointer<DeviceListPage> self(this);
    // The sign-in takes over: a success closes this page with the flow; any other end gives
    // the row back.
    co_await args_.signIn(tokenId);
    if (self)
        self->setRowLoading(tokenId, false);
}

QCoro::Task<> DeviceListPage::deleteDevice(QString tokenId) {
    QPointer<DeviceListPage> self(this);
    std::exception_ptr failure;
    bool deleted = false;
    try {
        QCoro::Task<bool> request = userModelOf()->deleteSessionToken(tokenId);
        // Three outcomes follow: true removes the row, an exception restores the button and may
        // show a message, and false restores the button silently.
        deleted = co_await std::move(request);
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    if (!self)
        co_return;
    if (deleted) {
        // Removed locally, without another load from the service.
        devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                      [&](const Json& row) { return tokenIdOf(row) == tokenId; }),
                       devices_.end());
        rebuildRows();
        co_return;
    }
    setRowLoading(tokenId, false);
    if (failure)
        co_await showFormFailure(QStringLiteral("unbind_error_title"), QString());
}

void DeviceListPage::setRowLoading(const QString& tokenId, bool loading) {
    for (Json& session : devices_) {
        if (tokenIdOf(session) == tokenId)
            session[toStd(kLoading)] = loading;
    }
    rebuildRows();
}

QWidget* DeviceListPage::buildAction(const Json& session, QWidget* parent) {
    // Tested first, so the row of this device offers no unbind button, whatever its loading mark
    // says.
    if (isThisDevice(session)) {
        QLabel* label = rowText(translate(QStringLiteral("current_device")), 14, true, parent);
        label->setObjectName(QStringLiteral("currentDevice"));
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    if (session.value(toStd(kLoading), false)) {
        auto* spinner = new CircularProgressIndicator(3, currentBrandTheme().accent(), parent);
        spinner->setObjectName(QStringLiteral("unbindSpinner"));
        spinner->setFixedSize(24, 24);
        return spinner;
    }
    const BrandTheme& brand = currentBrandTheme();
    ButtonStyle style = textButtonStyle(brand);
    style.boldLabel = true;
    style.border = {brand.accent(), 1};
    style.focusedBorder = style.border;
    auto* button =
        new StyledButton(literalButtonText(translate(QStringLiteral("unbind"))), style, parent);
    button->setObjectName(QStringLiteral("unbindButton"));
    // The handler keeps a copy of the id, because `session` refers into devices_, which may have
    // changed before the click.
    const QString tokenId = tokenIdOf(session);
    connect(button, &StyledButton::clicked, this, [this, tokenId] { unbind(tokenId); });
    return button;
}

void DeviceListPage::rebuildRows() {
    // The model's own work counts only when the page loads by itself; in the sign-in's mode the
    // bar follows loadingDevices_ alone.
    progress_->setVisible(loadingDevices_ || (!args_.signIn && userModelOf()->busy()));
    // Deletion is deferred because a rebuild can start inside the click handler of a button in
    // this grid, which must outlive its own signal.
    deleteLayoutItemsLater(grid_);
    QLabel* deviceHeader = rowText(translate(QStringLiteral("device")), 16, true, table_);
    QLabel* actionHeader = rowText(translate(QStringLiteral("device_actions")), 16, true, table_);
    actionHeader->setAlignment(Qt::AlignCenter);
    grid_->addWidget(deviceHeader, 0, 0);
    grid_->addWidget(actionHeader, 0, 1);

    const QString border = hexOf(QColor(0x9E, 0x9E, 0x9E, 0x66));
    // Row 0 holds the headers, and each session takes two grid rows, its cells and a dividing
    // line: the third session uses rows 5 and 6.
    int row = 1;
    for (const Json& session : devices_) {
        const DeviceRowTexts texts = deviceRowTexts(session);
        auto* cell = new QWidget(table_);
        cell->setObjectName(QStringLiteral("deviceRow"));
        auto* lines = buildColumnLayout(cell, 2, QMargins(0, 6, 0, 6));
        lines->addWidget(rowText(texts.name, 14, true, cell));
        lines->addWidget(optionalLine(texts.model, cell));
        lines->addWidget(optionalLine(texts.platform, cell));
        lines->addWidget(rowText(texts.lastUsed, 12, false, cell));
        grid_->addWidget(cell, row, 0);
        grid_->addWidget(buildAction(session, table_), row, 1, Qt::AlignCenter);
        auto* line = new QFrame(table_);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(border));
        grid_->addWidget(line, row + 1, 0, 1, 2);
        row += 2;
    }
}

} // namespace tesk
