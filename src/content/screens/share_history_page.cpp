/*
 * Shows the signed-in user's points history as a table of date, activity and points, and asks a
 * signed-out visitor for an account. A change signal from the user model runs dependencyChanged(),
 * which starts a load or schedules the sheet and then has showHistory() rebuild the table from the
 * model's list. pointsHistoryRow() turns one JSON entry into its three texts. The flags
 * loadWanted_, signedInBefore_ and asking_ carry state between signals, so that repeated ones do
 * not pile up loads or sheets.
 */
#include "content/screens/share_history_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/user_model.h"
#include "core/async.h"
#include "core/localisation.h"
#include "store/points_history.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/painters.h"
#include "ui/retranslation.h"
#include "ui/wrapping_label.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QString kNotApplicable = QStringLiteral("not_applicable");

// dump() would put quotes around a string, so strings are taken out directly. The number 120 and
// the string "120" give the same text.
QString textOf(const Json& value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return fromStd(value.dump());
}

QLabel* cellLabel(const QString& text, int pixelSize, Qt::Alignment alignment) {
    // A long activity or date breaks inside its cell instead of widening the table past the page.
    auto* label = new WrappingLabel(text);
    label->setObjectName(QStringLiteral("historyCell"));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setContentsMargins(15, 10, 15, 10);
    QFont font = label->font();
    // A size of 0 keeps the label's default font size; the header passes 16, the entries 0.
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; border-bottom: 1px solid %2;")
                             .arg(cssColour(currentBrandTheme().textColour()),
                                  cssColour(QColor::fromRgba(0x33808080))));
    return label;
}

} // namespace

PointsHistoryRow pointsHistoryRow(const Json& entry) {
    PointsHistoryRow row;
    // value() throws on JSON that is not an object, so the type is checked first. A missing key
    // gives null, which ends as the "not_applicable" text.
    const Json date = entry.is_object() ? entry.value("date", Json()) : Json();
    const QDateTime time =
        date.is_string() ? QDateTime::fromString(textOf(date), Qt::ISODateWithMs) : QDateTime();
    // The day is that of the local zone: an entry stamped 23:30 UTC appears under the next day for
    // a user two hours ahead.
    row.date = time.isValid() ? QLocale().toString(time.toLocalTime(), QStringLiteral("yyyy/MM/dd"))
                              : translate(kNotApplicable);
    const Json activity = entry.is_object() ? entry.value("activity", Json()) : Json();
    const Json item = entry.is_object() ? entry.value("activityItem", Json()) : Json();
    // Without an item the placeholder's space would hang at the end.
    row.activity = translate(activity.is_string() ? textOf(activity) : kNotApplicable, std::nullopt,
                             {{QStringLiteral("item"), item.is_null() ? QString() : textOf(item)}})
                       .trimmed();
    const Json points = entry.is_object() ? entry.value("points", Json()) : Json();
    row.points = points.is_null() ? translate(kNotApplicable) : textOf(points);
    return row;
}

ShareHistoryPage::ShareHistoryPage(QWidget* parent)
    : PageScaffold(
          scrollingPageFields(QStringLiteral("historyScroll"), QStringLiteral("history_title")),
          parent) {
    setObjectName(QStringLiteral("shareHistoryPage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("historyColumn"));
    layout_ = new QVBoxLayout(column);
    layout_->setContentsMargins(0, 0, 0, 20);
    layout_->setSpacing(0);
    progress_ = new LinearProgressIndicator(currentBrandTheme().accent(), column);
    progress_->setObjectName(QStringLiteral("historyProgress"));
    // The progress bar holds index 0 and the stretch the end; showHistory() relies on this when it
    // inserts the table at index 1.
    layout_->addWidget(progress_);
    layout_->addStretch(1);
    setScrollingColumn(column);

    if (UserModel* users = userModelOf())
        connect(users, &UserModel::changed, this, &ShareHistoryPage::dependencyChanged);
    showTranslated(column, [this] { showHistory(); });
    dependencyChanged();
}

// A position outside the grid returns null. The cast relies on showHistory() giving the table a
// QGridLayout.
QLabel* ShareHistoryPage::cell(int row, int column) const {
    auto* grid = table_ ? static_cast<QGridLayout*>(table_->layout()) : nullptr;
    QLayoutItem* item = grid ? grid->itemAtPosition(row, column) : nullptr;
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

void ShareHistoryPage::dependencyChanged() {
    UserModel* users = userModelOf();
    const bool signedIn = users && users->isSignedIn();
    // Set on the step from signed out to signed in and kept until a load can start. If the model
    // is already loading, the wish waits for a later signal. While the user stays signed in
    // further signals add no load, but signing out and in again does.
    loadWanted_ = loadWanted_ || (!signedInBefore_ && signedIn);
    signedInBefore_ = signedIn;
    if (signedIn) {
        if (loadWanted_ && !users->pointsHistoryLoading()) {
            detach(loadPointsHistory(QPointer<UserModel>(users)));
            loadWanted_ = false;
        }
    } else {
        // After this frame, so the sheet opens over the screen it replaces.
        QTimer::singleShot(0, this, &ShareHistoryPage::askForAccount);
    }
    showHistory();
}

void ShareHistoryPage::askForAccount() {
    UserModel* users = userModelOf();
    // One sheet at a time, however many changes come while it is up.
    if (asking_ || (users && users->isSignedIn()))
        return;
    // Set before the task starts, since the task clears it at its end: set afterwards, a task that
    // finished at once would leave it on and block later sheets.
    asking_ = true;
    detach(showSheet(QPointer<ShareHistoryPage>(this)));
}

// Static, with the pointer held by value in the coroutine, because the page may be destroyed while
// the sheet is open.
QCoro::Task<> ShareHistoryPage::showSheet(QPointer<ShareHistoryPage> page) {
    co_await showAccountRequiredSheet(page, true);
    if (page)
        page->asking_ = false;
}

void ShareHistoryPage::showHistory() {
    UserModel* users = userModelOf();
    progress_->setVisible(users && users->pointsHistoryLoading());
    // Deleting the table also removes its labels and its place in the layout, so the new one can
    // go in at index 1 again.
    delete table_;
    table_ = new QWidget;
    table_->setObjectName(QStringLiteral("historyTable"));
    auto* grid = new QGridLayout(table_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The date and the points take what they need, the activity the rest.
    grid->setColumnStretch(1, 1);
    layout_->insertWidget(1, table_);
    const struct {
        const char* key;
        Qt::Alignment alignment;
    } headers[] = {{"history_date", Qt::AlignLeft},
                   {"history_activity", Qt::AlignLeft},
                   {"history_balance", Qt::AlignHCenter}};
    for (int column = 0; column < 3; ++column)
        grid->addWidget(
            cellLabel(translate(QLatin1String(headers[column].key)), 16, headers[column].alignment),
            0, column);
    const Json history = users ? users->pointsHistory() : Json::array();
    rows_ = 0;
    for (const Json& entry : history) {
        const PointsHistoryRow texts = pointsHistoryRow(entry);
        // Counted up before use, as grid row 0 is the header. The entries keep the order of the
        // model's list.
        ++rows_;
        grid->addWidget(cellLabel(texts.date, 0, Qt::AlignLeft), rows_, 0);
        grid->addWidget(cellLabel(texts.activity, 0, Qt::AlignLeft), rows_, 1);
        grid->addWidget(cellLabel(texts.points, 0, Qt::AlignRight), rows_, 2);
    }
}

} // namespace tesk
