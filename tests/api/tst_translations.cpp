/*
 * Runs LocaleModel with an ApiTranslationSource against a fake plain HTTP service, to check when
 * texts are fetched and how they cover the built-in ones. The request count shows whether a fetch
 * really went out, and translate() shows which text won. Loading and refresh marks are kept on the
 * shared ApiClient under the name "translation", so the tests read them from there.
 */
#include "api_fixture.h"

#include "support/test_main.h"

#include "api/refresh_bookkeeping.h"
#include "api/translations.h"
#include "core/locale_model.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

class RemoteTranslationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> service;
    std::shared_ptr<ApiClient> client;

private slots:
    void init() {
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        resetRequestLayer(service->baseUrl());
        client = std::make_shared<ApiClient>();
    }

    void cleanup() {
        service.reset();
        resetRequestLayer();
    }

    void fetchedOncePerLanguageAndMergedOverTheFiles() {
        // The answer repeats the language that was asked for, so a text found later shows which
        // fetch it came from. The number 3 checks that a value that is not a string is turned into
        // one.
        service->handle(QStringLiteral("/api/v3/translations"), [](const RecordedRequest& request) {
            const std::string lang = request.params()["lang"].get<std::string>();
            return FakeAnswer::json(Json{{"tray_show", "Remote " + lang}, {"count", 3}});
        });
        LocaleModel model(QStringLiteral("en"), QStringLiteral("en_US"));
        model.setRemoteTranslationSource(std::make_shared<ApiTranslationSource>(client));

        // Without an argument the model's own language, "en", is fetched.
        QVERIFY(awaitTask(model.fetchTranslations()));
        QCOMPARE(model.translate(QStringLiteral("tray_show")), QStringLiteral("Remote en"));
        QCOMPARE(model.translate(QStringLiteral("count")), QStringLiteral("3"));
        QVERIFY(model.firstLoad().isCompleted());
        QCOMPARE(service->requests().size(), 1);
        QVERIFY(service->requests().last().signatureValid);
        QVERIFY(!isLoading(*client, QStringLiteral("translation")));

        // Fetched for this language: not again until the server says it changed.
        QVERIFY(awaitTask(model.fetchTranslations()));
        QCOMPARE(service->requests().size(), 1);
        // Another language is fetched on its own.
        QVERIFY(awaitTask(model.fetchTranslations(QStringLiteral("zh_hans"))));
        QCOMPARE(service->requests().size(), 2);
        // The language is passed explicitly because fetching zh_hans does not switch the model
        // away from "en".
        QCOMPARE(model.translate(QStringLiteral("tray_show"), std::nullopt, {}, nullptr,
                                 QStringLiteral("zh_hans")),
                 QStringLiteral("Remote zh_hans"));
    }

    void legacyPathAndFailures() {
        apiEnvironment().apiVersion = QStringLiteral("1");
        // Has to follow the change of apiVersion, as the mode is worked out from it; the request
        // below then goes to the older path.
        apiEnvironment().recomputeApiMode();
        service->answer(QStringLiteral("/api/all/translation"), FakeAnswer::empty(500));
        bool failed = false;
        try {
            // Called directly, a failed request throws. The same failure inside
            // fetchTranslations(), further down, is absorbed by the model.
            awaitTask(requestTranslations(client, QStringLiteral("en")));
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(service->requests().last().method, QByteArray("GET"));
        QCOMPARE(service->requests().last().path, QByteArray("/api/all/translation"));

        // A failed fetch keeps the built-in texts and clears the loading flag.
        LocaleModel model(QStringLiteral("en"), QStringLiteral("en_US"));
        // Read before the remote source is attached, so it can only be a built-in text.
        const QString before = model.translate(QStringLiteral("tray_show"));
        model.setRemoteTranslationSource(std::make_shared<ApiTranslationSource>(client));
        QVERIFY(awaitTask(model.fetchTranslations()));
        QCOMPARE(model.translate(QStringLiteral("tray_show")), before);
        QVERIFY(!isLoading(*client, QStringLiteral("translation")));
        // The failed fetch leaves the refresh still due, so a later call can try again.
        QVERIFY(needsRefresh(*client, QStringLiteral("translation")));
    }
};

TESK_TEST(RemoteTranslationsTest)
#include "tst_translations.moc"
