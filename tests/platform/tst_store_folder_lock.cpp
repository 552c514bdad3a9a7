#include "platform/store_folder_lock.h"

#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tesk::platform;

class StoreFolderLockTest : public QObject {
    Q_OBJECT
private slots:
    // One holder at a time; the next takes it once the first lets go.
    void oneHolderAtATime() {
        QTemporaryDir folder;
        auto outcome = StoreFolderLock::Outcome::Unavailable;
        auto first = StoreFolderLock::tryTake(folder.path(), &outcome);
        QCOMPARE(outcome, StoreFolderLock::Outcome::Taken);
        QVERIFY(first && first->holds());

        QVERIFY(!StoreFolderLock::tryTake(folder.path(), &outcome));
        QCOMPARE(outcome, StoreFolderLock::Outcome::Held);

        first.reset();
        auto second = StoreFolderLock::tryTake(folder.path(), &outcome);
        QCOMPARE(outcome, StoreFolderLock::Outcome::Taken);
        QVERIFY(second && second->holds());
    }

    // No folder to lock is no reason to stop the process: it gets a lock that holds nothing.
    void aFolderThatCannotBeLockedGivesALockOfNothing() {
        QTemporaryDir folder;
        auto outcome = StoreFolderLock::Outcome::Taken;
        auto lock = StoreFolderLock::tryTake(folder.filePath(QStringLiteral("missing")), &outcome);
        QCOMPARE(outcome, StoreFolderLock::Outcome::Unavailable);
        QVERIFY(lock && !lock->holds());
    }
};

TESK_TEST(StoreFolderLockTest)
#include "tst_store_folder_lock.moc"
