#pragma once

#include "core/json.h"
#include "ui/page_scaffold.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

class QLabel;
class QVBoxLayout;

namespace tesk {

class LinearProgressIndicator;

// The texts of one row of the points history: the date as yyyy/MM/dd, the activity in the
// current language with its item, the points; "not_applicable" for what the entry lacks.
struct PointsHistoryRow {
    QString date;
    QString activity;
    QString points;
};
PointsHistoryRow pointsHistoryRow(const Json& entry);

// The points history screen (route "shareHistory"): the signed-in user's point movements as a
// table, newest first. The list loads once when a signed-in user is first seen; a signed-out
// user is sent to the account-required sheet instead.
class ShareHistoryPage : public PageScaffold {
    Q_OBJECT
public:
    explicit ShareHistoryPage(QWidget* parent = nullptr);

    // The rows shown below the header.
    int rowCount() const { return rows_; }
    // The label of a cell: row 0 is the header.
    QLabel* cell(int row, int column) const;
    LinearProgressIndicator* progress() const { return progress_; }

private:
    void dependencyChanged();
    void showHistory();
    void askForAccount();
    static QCoro::Task<> showSheet(QPointer<ShareHistoryPage> page);

    QVBoxLayout* layout_ = nullptr;
    QWidget* table_ = nullptr;
    int rows_ = 0;
    LinearProgressIndicator* progress_ = nullptr;
    bool loadWanted_ = false;
    bool signedInBefore_ = false;
    bool asking_ = false;
};

} // namespace tesk
