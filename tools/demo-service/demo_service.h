#pragma once

#include "support/fake_service.h"

#include "core/json.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace tesk::test {
class DemoAccesses;
class DemoSales;
class TestCertificateAuthority;
class TestNode;
} // namespace tesk::test

namespace tesk::demo {

inline constexpr std::size_t kDeviceLimit = 3;

// One account of the demo service and the sessions it holds.
struct DemoAccount {
    QString uid;
    QString name;
    QString email;
    QString phone;
    QString password;
    QString type; // access type: "vip", "regular", "free"
    QString roles;
    qint64 score = 0;
    QDateTime created;
    QDateTime planEnd;
    // Remaining traffic in bytes; negative: unlimited.
    double flow = -1;
    bool guest = false;
    QString oid;
};

struct DemoSession {
    qint64 id = 0;
    QString token;
    QString uid;
    QString device;
    QString deviceName;
    QString deviceModel;
    QString platform;
    QString osVersion;
    QDateTime created;
    QDateTime lastUsed;
};

// A local stand-in for the service on 127.0.0.1: the API (ping, hub report, configuration,
// translations, verification codes, sign-up, sign-in, password reset, user-name suggestions, user
// status, accesses, token deletion, guest sessions, contact and password changes, account
// deletion, device registration, nodes, region names, region extras, the web contents feeds and
// the sales of its plans with their pay page)
// over plain HTTP, with the service's signature check, and a TLS node for the connections. Its data
// are made up but shaped like the service's answers.
class DemoService : public QObject {
public:
    // Without `internetTest` the configuration names no internet test, as a service may leave
    // it out.
    explicit DemoService(bool internetTest = true);
    ~DemoService() override;

    bool start();
    // {"api": base address, "nodeCaFile": CA file of the node, "nodePort": port}.
    Json address() const;
    // Takes the TLS node down for good (its port refuses from then on) while the API keeps
    // answering, so a run can show what the client does when its node goes away. The node list
    // keeps naming it.
    void stopNode();

private:
    void install();
    void answerBoth(const QString& current, const QString& legacy, test::FakeHandler handler);
    test::FakeAnswer checked(const test::RecordedRequest& request, const test::FakeHandler& handler,
                             bool signedRequest) const;

    test::FakeAnswer config(const test::RecordedRequest& request) const;
    test::FakeAnswer translations(const test::RecordedRequest& request) const;
    test::FakeAnswer userStatus(const test::RecordedRequest& request);
    test::FakeAnswer tokenDelete(const test::RecordedRequest& request);
    test::FakeAnswer guest(const test::RecordedRequest& request);
    // Registration and password reset: the code goes to the demo's standard output instead of
    // a mail or a text message.
    test::FakeAnswer sendCode(const test::RecordedRequest& request, bool registering);
    test::FakeAnswer signUp(const test::RecordedRequest& request);
    // A member account holds at most kDeviceLimit sessions; the check lists them once it is
    // full, and a sign-in makes room only by naming one to replace ("tid").
    test::FakeAnswer deviceLimitCheck(const test::RecordedRequest& request) const;
    test::FakeAnswer signIn(const test::RecordedRequest& request);
    test::FakeAnswer changePassword(const test::RecordedRequest& request);
    // The signed-in changes: a code to a new contact (printed like the others), its
    // confirmation with the password, a new password given the current one, and the account's
    // deletion with all its sessions.
    test::FakeAnswer sendContactCode(const test::RecordedRequest& request);
    test::FakeAnswer confirmContact(const test::RecordedRequest& request);
    test::FakeAnswer resetPassword(const test::RecordedRequest& request);
    test::FakeAnswer deleteAccount(const test::RecordedRequest& request);
    test::FakeAnswer redeemPoints(const test::RecordedRequest& request);
    // The session's account when the request's password is the account's.
    DemoAccount* accountWithPassword(const test::RecordedRequest& request);
    QString printCode(const QString& target);
    // Every session it issues goes to standard output too (account, device and token), so a
    // test run knows the secrets the client must never write in the clear.
    void printSession(const DemoSession& session);
    // Whether `code` is the one last sent to `account`; a matching code is used up.
    bool takeCode(const QString& account, const QString& code);
    DemoAccount* accountNamed(const QString& name);
    const DemoAccount* accountNamed(const QString& name) const;
    // Every node of the list is the demo's TLS node, so a demo connection carries traffic.
    Json nodeList() const;

    Json statusOf(const DemoSession& session, bool withDevices) const;
    Json deviceSessionsOf(const QString& uid) const;
    const DemoSession* sessionOf(const QString& token) const;
    // The node lets exactly the session that last asked for its status through.
    void admitToNode(const DemoSession& session);

    std::unique_ptr<test::FakeService> api_;
    std::shared_ptr<test::DemoAccesses> accesses_;
    std::shared_ptr<test::DemoSales> sales_;
    // Kept apart from the node so its CA file stays where the client's settings point after the
    // node stopped.
    std::shared_ptr<const test::TestCertificateAuthority> nodeCa_;
    bool internetTest_ = true;
    std::unique_ptr<test::TestNode> node_;
    quint16 nodePort_ = 0;
    QHash<QString, DemoAccount> accounts_; // by uid
    QHash<QString, DemoSession> sessions_; // by token
    qint64 nextSession_ = 1;
    int nextGuest_ = 1;
    int nextMember_ = 1;
    QHash<QString, QString> codes_; // account text to the code last sent
};

} // namespace tesk::demo
