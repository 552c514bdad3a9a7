#pragma once

#include <QObject>
#include <QStringList>

namespace tesk {

// What the protected store has to tell the user, each thing once: the values that could not be
// read (kept aside, their keys started fresh) and a write that failed for good (the changes live
// on in memory only). The store notes them as they happen, wherever that is; the application
// takes them and shows them once its window can.
class StoreNotices : public QObject {
    Q_OBJECT
public:
    void noteUnreadable(const QString& key);
    void noteWriteFailure();

    // What was noted since the last take, each key once, in the order noted.
    QStringList takeUnreadable();
    bool takeWriteFailure();
    bool hasNotices() const { return !unreadable_.isEmpty() || writeFailure_; }

signals:
    // Something new to tell.
    void noted();

private:
    QStringList unreadable_;
    QStringList toldUnreadable_;
    bool writeFailure_ = false;
};

// The process's notices.
StoreNotices& storeNotices();

} // namespace tesk
