// A service that fails on the wire: connections reset in the middle of an answer, a certificate
// for another name, a body far larger than any answer, answers that never come. Each request
// fails with its reason and nothing of a broken answer passes for one.

#include "api_fixture.h"

#include "support/api_send.h"
#include "support/test_main.h"

#include "api/http_exchange.h"
#include "core/localisation.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kPath = QStringLiteral("/api/v3/thing");

// An answer with some body to cut into.
FakeAnswer plainAnswer() {
    return FakeAnswer::json(Json{{"status", "ok"}, {"data", {{"text", std::string(400, 'a')}}}});
}

FakeAnswer hugeAnswer(qsizetype size, bool chunked) {
    const QByteArray body = "{\"status\":\"ok\",\"text\":\"" + QByteArray(size, 'b') + "\"}";
    return chunked ? FakeAnswer::chunked(body, "application/json", 256 * 1024)
                   : FakeAnswer::text(body, 200, "application/json");
}

// A request under way, its reply read once it ends.
struct PendingSend {
    std::shared_ptr<detail::TaskOutcome<ReplyMap>> outcome =
        std::make_shared<detail::TaskOutcome<ReplyMap>>();

    PendingSend(const std::shared_ptr<ApiClient>& client, const QString& path) {
        detail::collect(sendApiRequest(client, path), outcome);
    }
    bool done() const { return outcome->done; }
    const ReplyMap& reply() const { return *outcome->value; }
};

} // namespace

class ServiceFaultsTest : public QObject {
    Q_OBJECT

    // One service for the class: each test says what it answers.
    FakeService service;
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>();
    QSslConfiguration trust;

private slots:
    void initTestCase() { QVERIFY(service.start()); }

    void init() {
        resetRequestLayer(service.baseUrl());
        service.clearRequests();
        trust = QSslConfiguration::defaultConfiguration();
    }

    void cleanup() {
        QSslConfiguration::setDefaultConfiguration(trust);
        httpExchangeLimits() = {};
        resetRequestLayer();
    }

    // A reset wherever it comes is a failed exchange: a head without its body, or half a body,
    // is no short answer.
    void resetConnections_data() {
        QTest::addColumn<bool>("frames");
        QTest::addColumn<qsizetype>("resetAfter");
        QTest::addColumn<bool>("inBody");
        QTest::addColumn<QString>("code");
        QTest::newRow("in the head") << false << qsizetype(12) << false << "error_7400";
        QTest::newRow("right after the head") << false << qsizetype(0) << true << "error_7400";
        QTest::newRow("in the body") << false << qsizetype(40) << true << "error_7400";
        QTest::newRow("in a frame") << true << qsizetype(40) << false << "error_9500";
    }

    void resetConnections() {
        QFETCH(bool, frames);
        QFETCH(qsizetype, resetAfter);
        QFETCH(bool, inBody);
        QFETCH(QString, code);
        if (frames)
            resetRequestLayer(service.tcpHost());
        FakeAnswer answer = plainAnswer();
        answer.resetAfterBytes = resetAfter;
        answer.resetInBody = inBody;
        service.answer(kPath, answer);

        const ReplyMap reply = send(client, kPath);
        QVERIFY2(!reply.hasData(), reply.map.dump().c_str());
        QCOMPARE(errorCodeOf(reply), code);
        QCOMPARE(jsonString(reply.error(), "message"), translate(code));
        QVERIFY(!reasonOf(reply).isEmpty());

        // The next request of the same layer is answered.
        service.answer(kPath, plainAnswer());
        const ReplyMap next = send(client, kPath);
        QVERIFY2(next.hasData(), next.map.dump().c_str());
    }

    // An exchange that stops moving fails as timed out once the stall limit passes, whether
    // nothing came at all or the head came and the body never did; one that keeps moving
    // arrives whole, however long it takes in all.
    void stalledExchanges_data() {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<bool>("arrives");
        // Pieces 100 ms apart: the whole outlasts the limit while no gap comes near it (Qt tells
        // of the head only once it is whole, two pieces here).
        FakeAnswer slow = plainAnswer();
        slow.chunkSize = 64;
        slow.chunkDelayMs = 100;
        QTest::newRow("never answered") << FakeAnswer::unanswered() << false;
        QTest::newRow("head, then nothing") << FakeAnswer::headThenStall(plainAnswer()) << false;
        QTest::newRow("slow, 64 bytes at a time") << slow << true;
    }

    void stalledExchanges() {
        QFETCH(FakeAnswer, answer);
        QFETCH(bool, arrives);
        httpExchangeLimits().stallLimit = std::chrono::milliseconds(600);
        service.answer(kPath, answer);

        PendingSend pending(client, kPath);
        QVERIFY(QTest::qWaitFor([&] { return pending.done(); }, 15000));
        const ReplyMap& reply = pending.reply();
        if (arrives) {
            QVERIFY2(reply.hasData(), reply.map.dump().c_str());
            QCOMPARE(jsonString(reply.data(), "text"), QString(400, u'a'));
            return;
        }
        QVERIFY2(!reply.hasData(), reply.map.dump().c_str());
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_7408"));
        QCOMPARE(jsonString(reply.error(), "message"), translate(QStringLiteral("error_7408")));
    }

    // Six requests a host holds unanswered leave room for a seventh to the same host.
    void aSeventhRequestGoesOutWhileSixAreHeld() {
        const auto gate = std::make_shared<AnswerGate>();
        FakeAnswer held = plainAnswer();
        held.gate = gate;
        service.answer(kPath, held);
        const QString other = QStringLiteral("/api/v3/other");
        service.answer(other, plainAnswer());

        std::vector<std::unique_ptr<PendingSend>> six;
        for (int i = 0; i < 6; ++i)
            six.push_back(std::make_unique<PendingSend>(client, kPath));
        QVERIFY(QTest::qWaitFor([&] { return service.requestsTo(kPath).size() == 6; }, 10000));
        PendingSend seventh(client, other);
        QVERIFY(QTest::qWaitFor([&] { return seventh.done(); }, 10000));
        QVERIFY2(seventh.reply().hasData(), seventh.reply().map.dump().c_str());

        gate->open();
        for (const auto& pending : six) {
            QVERIFY(QTest::qWaitFor([&] { return pending->done(); }, 10000));
            QVERIFY(pending->reply().hasData());
        }
    }

    // A certificate signed by a trusted CA but for another name is refused before anything is
    // sent.
    void certificateForAnotherName() {
        FakeService elsewhere({.tls = true,
                               .tcp = false,
                               .certificateNames = {"elsewhere.example"},
                               .certificateAddresses = {}});
        QVERIFY(elsewhere.start());
        QSslConfiguration configuration = trust;
        configuration.addCaCertificate(QSslCertificate(elsewhere.caCertificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
        resetRequestLayer(elsewhere.baseUrl());
        elsewhere.answer(kPath, plainAnswer());

        const ReplyMap reply = send(client, kPath);
        QVERIFY(!reply.hasData());
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9502"));
        QCOMPARE(jsonString(reply.error(), "raw"), QStringLiteral("TlsError"));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // A body over the limit is abandoned as it arrives, whether its length was announced or
    // not; one under it is read whole.
    void hugeBodies_data() {
        QTest::addColumn<bool>("frames");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("read");
        constexpr qint64 kMiB = 1024 * 1024;
        const qint64 usual = HttpExchangeLimits{}.maxReplyBytes;
        QTest::newRow("5 MiB under the usual limit") << false << false << usual << true;
        QTest::newRow("5 MiB with its length, over 1 MiB") << false << false << kMiB << false;
        QTest::newRow("5 MiB chunked, over 1 MiB") << false << true << kMiB << false;
        QTest::newRow("5 MiB in a frame, over 1 MiB") << true << false << kMiB << false;
    }

    void hugeBodies() {
        QFETCH(bool, frames);
        QFETCH(bool, chunked);
        QFETCH(qint64, limit);
        QFETCH(bool, read);
        constexpr qsizetype kSize = 5 * 1024 * 1024;
        if (frames)
            resetRequestLayer(service.tcpHost());
        httpExchangeLimits().maxReplyBytes = limit;
        service.answer(kPath, hugeAnswer(kSize, chunked));

        const ReplyMap reply = send(client, kPath);
        if (read) {
            QVERIFY(reply.hasData());
            QCOMPARE(qsizetype(jsonString(reply.data(), "text").size()), kSize);
            return;
        }
        QVERIFY(!reply.hasData());
        QCOMPARE(errorCodeOf(reply), QStringLiteral("error_9500"));
        QVERIFY2(reasonOf(reply).contains(QStringLiteral("larger than %1 bytes").arg(limit)),
                 qPrintable(reasonOf(reply)));
    }
};

TESK_TEST(ServiceFaultsTest)
#include "tst_service_faults.moc"
