// The country state: its preference, detection through the three lookup services on a fake
// service over loopback, and the hand-off of a detected code.

#include "connection_fixture.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/refresh_bookkeeping.h"
#include "connection/app_context.h"
#include "connection/country_state.h"
#include "content/clipboard_attribution.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/fake_lookups.h"
#include "support/fake_service.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::connection::ConnectionScope;

namespace {

// The paths are kept as QString so that they compare directly with what lookupPaths() returns.
// kCountryOf is only a prefix: the address is appended to it, so a full path differs with the
// address asked about.
const QString kDetails = QString::fromLatin1(test::kIpDetailsPath);
const QString kPublicIp = QString::fromLatin1(test::kPublicIpPath);
const QString kCountryOf = QString::fromLatin1(test::kIpCountryPath);

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row. The fixture needs
// that, because settings, clock, preferences and attribution are process-wide and would carry over
// from one row to the next.
class CountryStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionScope> scope;
    std::unique_ptr<FakeService> service;
    std::shared_ptr<ApiClient> client;

    std::shared_ptr<PreferenceStore> preferences() { return preferenceStoreInstance(); }

    // Waits for the preference to be written before constructing the state, since
    // storedPreference() reads the parsed value straight after construction. With nullopt nothing
    // is written, which is how a first run without a preference is set up.
    std::unique_ptr<CountryState> makeState(std::optional<QString> stored) {
        if (stored)
            awaitTask(preferences()->setPreference(QStringLiteral("countryCode"), toStd(*stored)));
        return std::make_unique<CountryState>(registry().get<AppContext>(), client, preferences());
    }

    // Reads the store rather than the state, so a test can tell a persisted change from one held
    // only in memory.
    std::optional<QString> storedCountry() {
        return preferences()->getStringPreference(QStringLiteral("countryCode"));
    }

    // Keeps the order in which the service recorded the requests, so comparing the list checks
    // both which lookups ran and their sequence.
    QStringList lookupPaths() const {
        QStringList paths;
        for (const auto& request : service->requests())
            paths << QString::fromUtf8(request.path);
        return paths;
    }

private slots:
    void init() {
        scope = std::make_unique<ConnectionScope>();
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        test::answerIpLookups(*service, QStringLiteral("203.0.113.7"), QStringLiteral("JP"));
        Settings::overlay(test::ipLookupSettings(*service));
        client = std::make_shared<ApiClient>();
    }

    // Puts the globals back, then releases the client, the service and the scope in the reverse of
    // the order in which init() made them.
    void cleanup() {
        Clock::reset();
        apiEnvironment().reset();
        clipboardAttribution() = Json::object();
        appGlobals().remoteConfig = Json::object();
        client.reset();
        service.reset();
        scope.reset();
    }

    // The part before the underscore is the current code. After it comes either "auto", where the
    // current code is also the detected one, or the code detected beside a manual choice: "JP_DE"
    // means JP chosen, DE detected. A code alone is a manual choice with nothing detected.
    void storedPreference_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("detected");
        QTest::newRow("none") << std::optional<QString>() << "" << true << "";
        QTest::newRow("automatic") << std::optional<QString>("JP_auto") << "JP" << true << "JP";
        QTest::newRow("two codes") << std::optional<QString>("JP_DE") << "JP" << false << "DE";
        QTest::newRow("one code") << std::optional<QString>("JP") << "JP" << false << "";
    }

    void storedPreference() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, current);
        QFETCH(bool, automatic);
        QFETCH(QString, detected);
        auto state = makeState(stored);
        QCOMPARE(state->countryCode(), current);
        QCOMPARE(state->isAutomatic(), automatic);
        QCOMPARE(state->detectedCountryCode(), detected);
    }

    void detection_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        // "ok", "details fail" (the JSON service answers 500), "all fail", "tunneled".
        QTest::addColumn<QString>("lookups");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QStringList>("asked");

        // The two-step lookup first asks for the public address, then appends that address to the
        // country path, so this path depends on the answer set in init().
        const QString countryPath = kCountryOf + QStringLiteral("203.0.113.7");
        QTest::newRow("automatic: the detection becomes current")
            << std::optional<QString>("DE_auto") << "ok"
            << "JP"
            << "JP_auto" << QStringList{kDetails};
        // With a manual choice the detection replaces only the second half, so DE_FR becomes DE_JP
        // and the current country stays DE.
        QTest::newRow("manual: only the detected code changes")
            << std::optional<QString>("DE_FR") << "ok"
            << "DE"
            << "DE_JP" << QStringList{kDetails};
        QTest::newRow("details fail: the two-step lookup")
            << std::optional<QString>() << "details fail"
            << "JP"
            << "JP_auto" << QStringList{kDetails, kPublicIp, countryPath};
        // Only two requests are expected: without an address there is nothing to ask the country
        // service about.
        QTest::newRow("nothing found: nothing changes")
            << std::optional<QString>("DE_FR") << "all fail"
            << "DE"
            << "DE_FR" << QStringList{kDetails, kPublicIp};
        QTest::newRow("tunneled: no lookup at all")
            << std::optional<QString>("DE_auto") << "tunneled"
            << "DE"
            << "DE_auto" << QStringList{};
    }

    void detection() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, lookups);
        QFETCH(QString, current);
        QFETCH(QString, preference);
        QFETCH(QStringList, asked);
        // Replaces the good answer from init(). The condition also covers the tunneled row, where
        // the answer goes unused because no request is expected.
        if (lookups != QLatin1String("ok"))
            service->answer(kDetails, FakeAnswer::json(Json{{"reason", "busy"}}, 500));
        if (lookups == QLatin1String("all fail"))
            service->answer(kPublicIp, FakeAnswer::empty(500));
        if (lookups == QLatin1String("tunneled"))
            scope->context().setTunneled(true);
        apiEnvironment().hostChosen = true;
        // Marks the node list as fresh before the detection, so that a needed refresh seen
        // afterwards comes from the detection itself.
        markRefreshed(*client, QStringLiteral("node_list"));

        auto state = makeState(stored);
        // Attached after construction and before the detection, so the count covers the detection
        // alone.
        QSignalSpy changed(state.get(), &CountryState::changed);
        // The await has to succeed in the failing and tunneled rows too: finding no country is a
        // normal end of the task.
        QVERIFY(awaitTask(state->detectCountry()));
        QCOMPARE(state->countryCode(), current);
        QCOMPARE(storedCountry().value_or(QString()), preference);
        QCOMPARE(lookupPaths(), asked);
        // A new current country makes the next node list fetch again.
        const bool moved = current != stored.value_or(QString()).section(u'_', 0, 0);
        // "DE_auto" gives DE, which differs from JP, so one signal is expected. "DE_FR" gives DE
        // again, so none is, although the preference changes to DE_JP. A missing preference counts
        // as an empty code and therefore as a move to JP.
        QCOMPARE(changed.count(), moved ? 1 : 0);
        QCOMPARE(needsRefresh(*client, QStringLiteral("node_list")), moved);
        // After a failure of the JSON service the rest of the run takes the two-step lookup.
        if (lookups == QLatin1String("details fail")) {
            QVERIFY(state->ipDetailsFailed());
            // Drops the first run's requests so the next list holds the second run only. The same
            // state object has to be reused, as it is the one that reports the earlier failure.
            service->clearRequests();
            QVERIFY(awaitTask(state->detectCountry()));
            QCOMPARE(lookupPaths(),
                     QStringList({kPublicIp, kCountryOf + QStringLiteral("203.0.113.7")}));
        }
    }

    // Pins the limit to the millisecond with a fixed clock: a repeat of the same code after
    // exactly 3000 ms leaves the stored time alone, and one after 3001 ms writes it again.
    void aRepeatWithin3SecondsWritesTheTimeOnce() {
        auto state = makeState(QStringLiteral("DE_auto"));
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
        Clock::setNow(start);
        // A missing time reads as 0, which cannot match the start time, so the first comparison
        // also proves that the time was written.
        auto lastDetection = [&] {
            return preferences()->getIntPreference(QStringLiteral("lastCCC")).value_or(0);
        };
        state->setDetectedCountry(QStringLiteral("JP"));
        QCOMPARE(lastDetection(), start.toMSecsSinceEpoch());
        Clock::advance(3000ms);
        state->setDetectedCountry(QStringLiteral("JP"));
        QCOMPARE(lastDetection(), start.toMSecsSinceEpoch());
        Clock::advance(1ms);
        state->setDetectedCountry(QStringLiteral("JP"));
        QCOMPARE(lastDetection(), start.toMSecsSinceEpoch() + 3001);
    }

    // An empty "detected" means the stored code must survive; an empty "countryRequest" means the
    // country service must not be asked.
    void lookupAnswersAreChecked_data() {
        QTest::addColumn<QByteArray>("publicIp");
        QTest::addColumn<QByteArray>("country");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<QByteArray>("countryRequest");
        // The trailing newline is dropped and the address rewritten before use: 2001:DB8:0::7 is
        // requested as 2001:db8::7.
        QTest::newRow("IPv6 address, in its canonical form")
            << QByteArray("2001:DB8:0::7\n") << QByteArray("NL") << "NL"
            << QByteArray("/lookup/country/2001:db8::7");
        QTest::newRow("an address with a scope")
            << QByteArray("fe80::1%eth0") << QByteArray("NL") << "" << QByteArray();
        QTest::newRow("no address: no further request")
            << QByteArray("<html>busy</html>") << QByteArray("NL") << "" << QByteArray();
        // The text must not reach the country path, where its dots and query would change which
        // resource is requested.
        QTest::newRow("a path in place of the address")
            << QByteArray("../../admin?x=1") << QByteArray("NL") << "" << QByteArray();
        // The address is valid, so the request goes out, but "Japan!" is rejected and the earlier
        // detection stays.
        QTest::newRow("no country code") << QByteArray("198.51.100.4") << QByteArray("Japan!") << ""
                                         << QByteArray("/lookup/country/198.51.100.4");
    }

    void lookupAnswersAreChecked() {
        QFETCH(QByteArray, publicIp);
        QFETCH(QByteArray, country);
        QFETCH(QString, detected);
        QFETCH(QByteArray, countryRequest);
        // Neither value is usable although the answer itself succeeds, which sends each row on to
        // the two-step lookup.
        service->answer(kDetails, FakeAnswer::json(Json{{"ip", "x"}, {"country", "J P"}}));
        service->answer(kPublicIp, FakeAnswer::text(publicIp));
        // The country path varies with the address, so it is matched by prefix. The body is
        // captured by value because the service outlives this function and keeps the handler.
        service->setFallback([country](const test::RecordedRequest& request) {
            return request.path.startsWith(test::kIpCountryPath) ? FakeAnswer::text(country)
                                                                 : FakeAnswer::empty(404);
        });
        auto state = makeState(QStringLiteral("DE_auto"));
        QVERIFY(awaitTask(state->detectCountry()));
        QCOMPARE(state->detectedCountryCode(),
                 detected.isEmpty() ? QStringLiteral("DE") : detected);
        // An unreadable country from the JSON service counts as its failure.
        QVERIFY(state->ipDetailsFailed());
        QByteArrayList countryRequests;
        for (const auto& request : service->requests()) {
            if (request.path.startsWith(test::kIpCountryPath))
                countryRequests << request.target;
        }
        QCOMPARE(countryRequests,
                 countryRequest.isEmpty() ? QByteArrayList{} : QByteArrayList{countryRequest});
    }

    // The answers are held back for 20 seconds while the limit is 300 ms, so two cut requests take
    // roughly 600 ms. The bound of 4000 ms leaves room for a slow machine yet stays far below the
    // delay.
    void aHungLookupEndsAtItsLimit() {
        Settings::overlay(Json{{"ipLookupTimeoutMs", 300}});
        FakeAnswer hung = FakeAnswer::empty(204);
        hung.delayMs = 20000;
        service->answer(kDetails, hung);
        service->answer(kPublicIp, hung);
        auto state = makeState(QStringLiteral("DE_auto"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(awaitTask(state->detectCountry(), 5000));
        // Two requests one after the other, each cut at its limit.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(state->countryCode(), QStringLiteral("DE"));
    }

    void theClipboardParametersStayWithTheService() {
        clipboardAttribution() = Json{{"u", "ref-77"}, {"channel", "promo"}};
        appGlobals().remoteConfig = Json{{"req_append_clipboard_data", "u|channel"}};
        // Failing the JSON service forces the two-step lookup, so one detection exercises all
        // three services.
        service->answer(kDetails, FakeAnswer::empty(500));
        auto state = makeState(std::nullopt);
        QVERIFY(awaitTask(state->detectCountry()));
        // Without this count the loop below would pass on an empty list.
        QCOMPARE(lookupPaths().size(), 3);
        for (const auto& request : service->requests())
            QVERIFY2(request.query.isEmpty(), request.target.constData());
    }

    // Two or three letters are accepted and kept in the case given; a digit or a fourth letter
    // leaves FR in place. The last row uses a valid code, so only the tunnel can be what stops it.
    void handOff_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("detected");
        QTest::newRow("a code") << "de" << false << "de"
                                << "de";
        QTest::newRow("three letters") << "XKX" << false << "XKX"
                                       << "XKX";
        QTest::newRow("not a code") << "d1" << false << "FR"
                                    << "FR";
        QTest::newRow("too long") << "DEUT" << false << "FR"
                                  << "FR";
        QTest::newRow("while tunneled") << "de" << true << "FR"
                                        << "FR";
    }

    void handOff() {
        QFETCH(QString, code);
        QFETCH(bool, tunneled);
        QFETCH(QString, current);
        QFETCH(QString, detected);
        auto state = makeState(QStringLiteral("FR_auto"));
        scope->context().setTunneled(tunneled);
        state->takeDetectedCountry(code);
        QCOMPARE(state->countryCode(), current);
        QCOMPARE(state->detectedCountryCode(), detected);
        // The mode stays automatic whether or not the code is taken: "de" is stored as "de_auto",
        // a refused code leaves "FR_auto". The store is read without waiting, so the new value
        // must be visible once the call returns.
        QCOMPARE(storedCountry(), std::optional<QString>(current + QStringLiteral("_auto")));
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class definition.
TESK_TEST(CountryStateTest)
#include "tst_country_state.moc"
