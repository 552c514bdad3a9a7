#pragma once

#include "store/purchase_service.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <memory>

namespace tesk {

class UserModel;

// The app's one subscription to the store's purchase stream, following the sign-in: it
// subscribes once a user is signed in, pauses while nobody is, and resumes when someone signs in
// again. Batches are handled one after another, in the order they came: those that arrive while
// it is paused wait for it to resume. The end of the stream ends it for good. Only store editions
// make one.
class PurchaseSubscription : public QObject {
    Q_OBJECT
public:
    PurchaseSubscription(UserModel* users, std::shared_ptr<PurchaseService> service,
                         QObject* parent = nullptr);
    ~PurchaseSubscription() override;

    bool subscribed() const { return subscribed_; }
    bool paused() const { return paused_; }
    bool ended() const { return ended_; }

private:
    void followUser();
    void subscribe();
    void resume();
    void take(const QList<PurchaseUpdate>& updates);
    void handleNext();
    QCoro::Task<> handleHeld();
    void end();

    QPointer<UserModel> users_;
    std::shared_ptr<PurchaseService> service_;
    QMetaObject::Connection updates_;
    QMetaObject::Connection streamEnd_;
    bool subscribed_ = false;
    bool paused_ = false;
    bool ended_ = false;
    bool handling_ = false;
    QList<QList<PurchaseUpdate>> held_;
};

} // namespace tesk
