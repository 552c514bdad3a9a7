/*
 * Checks how texts are looked up, filled and translated, how the language is chosen and switched,
 * and how remote texts and their errors are handled. Most tests install a fresh process-wide
 * LocaleModel through useModel, and the free functions such as translate then read from it.
 * Lookups run either against a small table passed in or against the built-in files, with remote
 * texts supplied by a scripted source. The model, the session and the preferences are shared
 * through the process, so init and cleanup reset the registry around each test. The last tests
 * compare the translation files themselves.
 */
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/error_message.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/recording_parts.h"
#include "support/test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Makes the optional text known to Qt's meta-type system, through which table columns and QFETCH
// pass their values.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;

namespace {

// An error whose message differs from its text form, as the service's reason errors are.
class ReasonError : public std::runtime_error, public MessageCarrier {
public:
    // The two forms differ on purpose: for "invalid user", what() reads "Exception: invalid user"
    // while errorMessage() gives the bare reason. Code that compared what() with a known reason
    // would not match.
    explicit ReasonError(const QString& reason)
        : std::runtime_error("Exception: " + reason.toStdString()), reason_(reason) {}
    std::optional<QString> errorMessage() const override { return reason_; }

private:
    QString reason_;
};

// A remote source under the test's control: the public fields set what it answers, and the lists
// record the calls the model makes, in order.
class FakeTranslations : public RemoteTranslationSource {
public:
    TextMap answer;
    // When set, fetch throws a ReasonError with this text and answer is not used.
    std::optional<QString> failWith;
    // The reply to needsRefresh; false makes the model skip the fetch.
    bool due = true;
    QStringList fetched;
    QStringList refreshed;
    // Each switch of the loading state, so a fetch that ends properly leaves the pair true, false.
    QList<bool> loading;

    bool needsRefresh(const QString&) override { return due; }
    void setLoading(bool on) override { loading.append(on); }
    void markRefreshed(const QString& language) override { refreshed.append(language); }
    QCoro::Task<TextMap> fetch(QString language) override {
        fetched.append(language);
        // Suspends the coroutine for a moment, so the result arrives through the event loop as a
        // network answer would and not within the call.
        co_await sleepFor(1ms);
        // Read after the suspension and after the language was recorded, so a failing fetch still
        // shows up in fetched.
        if (failWith)
            throw ReasonError(*failWith);
        co_return answer;
    }
};

// The stream operator of a table row takes its type from the argument, and a bare std::nullopt
// would not match the column's std::optional<QString>.
std::optional<QString> noDefault() {
    return std::nullopt;
}

// A file that cannot be opened and one that does not parse both give a null Json, so a caller sees
// either as something that is not an object.
Json readJsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return parseJson(file.readAll()).value_or(Json());
}

// The names between double braces, as a set: order and repeats do not count, so "{{a}} {{b}}
// {{a}}" and "{{b}} {{a}}" compare equal. Translations may therefore move a placeholder within the
// sentence.
QSet<QString> placeholderNames(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{([^{}]*)\\}\\}"));
    QSet<QString> names;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext())
        names.insert(matches.next().captured(1));
    return names;
}

// A translation table with a few texts of the current language.
TranslationTable testTable(const QString& language) {
    // Language first, then key. The texts cover a caller's name beside an app value, no
    // placeholder, braces that must stay, and placeholders on both sides of a line break.
    return {{language,
             {{QStringLiteral("greeting"), QStringLiteral("Hello {{name}} on {{platform}}")},
              {QStringLiteral("plain"), QStringLiteral("Plain text")},
              {QStringLiteral("braces"), QStringLiteral("Keep {{{lang}}} and {{unknown}}")},
              {QStringLiteral("two_lines"), QStringLiteral("{{lang}}\n{{lang}}")}}}};
}

} // namespace

class LocalisationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::MemoryStoreScope> memory;

    // Installs a new model for the whole process and returns it without giving up ownership. The
    // language is passed as the stored preference, which wins over the en_US locale; an
    // unsupported code would fall back to that locale and end as en.
    LocaleModel* useModel(const QString& language) {
        installLocaleModel(std::make_unique<LocaleModel>(language, QStringLiteral("en_US")));
        return localeModelOf();
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so a row starts
    // without the model or session of the one before. Reassignment is allowed because tests
    // register parts of their own.
    void init() {
        registry().reset();
        registry().allowReassignment(true);
        memory = std::make_unique<tesk::test::MemoryStoreScope>();
    }

    // The registry is emptied first, so the parts it holds are released while the memory store's
    // scope is still open.
    void cleanup() {
        registry().reset();
        memory.reset();
    }

    void translateFillsPlaceholdersAndFallsBack_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("fallback");
        QTest::addColumn<Placeholders>("parameters");
        QTest::addColumn<QString>("expected");

        // Without a session the name fills as empty text, which leaves the two spaces between
        // Hello and on.
        QTest::newRow("known key, app values filled")
            << "greeting" << noDefault() << Placeholders{} << "Hello  on windows";
        // Platform has a value from the app as well, and the caller's "here" replaces it.
        QTest::newRow("caller's value wins")
            << "greeting" << noDefault() << Placeholders{{"name", "Ann"}, {"platform", "here"}}
            << "Hello Ann on here";
        QTest::newRow("known key ignores the default")
            << "plain" << std::optional<QString>("Other") << Placeholders{} << "Plain text";
        // A default is returned as it stands: {{lang}} is not filled, unlike in a known text or in
        // the key itself below.
        QTest::newRow("unknown key gives the default unfilled")
            << "missing" << std::optional<QString>("Default {{lang}}") << Placeholders{}
            << "Default {{lang}}";
        // An optional that holds an empty text is still a default, so the result is empty and not
        // the key "missing".
        QTest::newRow("empty default counts")
            << "missing" << std::optional<QString>(QStringLiteral("")) << Placeholders{} << "";
        // With no text and no default, the key serves as the text and is filled: lang comes from
        // the app as en and code from the caller as 7.
        QTest::newRow("unknown key without default is the key, filled")
            << "missing_{{lang}}_{{code}}" << noDefault() << Placeholders{{"code", "7"}}
            << "missing_en_7";
        // The name lang has a value, yet the third brace keeps it from being filled. An unknown
        // name stays visible, while a known name without a value becomes empty.
        QTest::newRow("three braces and unknown names stay")
            << "braces" << noDefault() << Placeholders{{"x", "y"}}
            << "Keep {{{lang}}} and {{unknown}}";
        QTest::newRow("each line on its own")
            << "two_lines" << noDefault() << Placeholders{} << "en\nen";
    }

    void translateFillsPlaceholdersAndFallsBack() {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, fallback);
        QFETCH(Placeholders, parameters);
        QFETCH(QString, expected);
        useModel(QStringLiteral("en"));
        // The table is handed to the lookup directly, so the expected texts do not depend on the
        // built-in files.
        const TranslationTable table = testTable(QStringLiteral("en"));
        QCOMPARE(translate(key, fallback, parameters, &table), expected);
    }

    void placeholdersReadTheAppAndTheUser() {
        useModel(QStringLiteral("en"));
        // The start source shows up under clipboardSource; the source placeholder still gives
        // tesk.
        appGlobals().startSource = QStringLiteral("promo");
        deviceIdentity().deviceId = QStringLiteral("d3v1c3");
        appGlobals().remoteConfig = Json{{"official_web_domain", "example.test"}};
        // Name, uid and token are known placeholders without a session, so they become empty and
        // leave just the slashes after the domain.
        QCOMPARE(
            fillPlaceholders(QStringLiteral("{{app}}/{{source}}/{{clipboardSource}}/{{device}}/"
                                            "{{officialWeb}}/{{name}}/{{uid}}/{{token}}")),
            QStringLiteral("tesk/tesk/promo/d3v1c3/example.test///"));

        // The facts are given as token, name, uid. The text below asks for them in another order,
        // so a mix-up of the fields would show.
        test::install<test::FixedSession>()->session = SessionFacts{"tok", "ann", "42"};
        QCOMPARE(fillPlaceholders(QStringLiteral("{{name}}:{{uid}}:{{token}}")),
                 QStringLiteral("ann:42:tok"));
        QCOMPARE(fillPlaceholders(QStringLiteral("no placeholders")),
                 QStringLiteral("no placeholders"));
        // A null text stays null and does not turn into an empty one.
        QVERIFY(fillPlaceholders(QString()).isNull());
    }

    void translateFirstTakesTheFirstKnownKey_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<std::optional<QString>>("fallback");
        QTest::addColumn<QString>("expected");

        // The order of the list decides: missing has no text, plain has one, and greeting is not
        // reached.
        QTest::newRow("first known wins")
            << QStringList{"missing", "plain", "greeting"} << noDefault() << "Plain text";
        // Without a default the last key stands in, so a caller lists the most general key last.
        QTest::newRow("none known gives the last key")
            << QStringList{"a", "b"} << noDefault() << "b";
        QTest::newRow("none known gives the default")
            << QStringList{"a", "b"} << std::optional<QString>("Default") << "Default";
        QTest::newRow("empty default counts")
            << QStringList{"a"} << std::optional<QString>(QStringLiteral("")) << "";
        // With no keys there is no last key to fall back on, and the result is empty.
        QTest::newRow("empty list") << QStringList{} << noDefault() << "";
    }

    void translateFirstTakesTheFirstKnownKey() {
        QFETCH(QStringList, keys);
        QFETCH(std::optional<QString>, fallback);
        QFETCH(QString, expected);
        useModel(QStringLiteral("en"));
        const TranslationTable table = testTable(QStringLiteral("en"));
        QCOMPARE(translateFirst(keys, fallback, {}, &table), expected);
    }

    void lookupsFollowTheLanguage() {
        auto* model = useModel(QStringLiteral("zh_hans"));
        // The same key in both languages, so the result shows which language was read: first the
        // model's own, then the one named in the last argument.
        const TranslationTable table = {{"en", {{"k", "English"}}}, {"zh_hans", {{"k", "中文"}}}};
        QCOMPARE(translate(QStringLiteral("k"), {}, {}, &table), QStringLiteral("中文"));
        QCOMPARE(translate(QStringLiteral("k"), {}, {}, &table, QStringLiteral("en")),
                 QStringLiteral("English"));
        // The built-in files are loaded from the resources.
        QCOMPARE(translate(QStringLiteral("tray_exit")),
                 QString::fromStdString(
                     readJsonFile(":/assets/l10n/zh_hans.json")["tray_exit"].get<std::string>()));
        // The null table means the model's own texts, and the language argument reaches the
        // English ones although the model is set to zh_hans.
        QCOMPARE(
            model->translate(QStringLiteral("tray_exit"), {}, {}, nullptr, QStringLiteral("en")),
            QString::fromStdString(
                readJsonFile(":/assets/l10n/en.json")["tray_exit"].get<std::string>()));
    }

    void languageComesFromThePreferenceOrTheLocale_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");

        QTest::newRow("zh") << noDefault() << "zh"
                            << "zh_hans";
        QTest::newRow("zh_CN") << noDefault() << "zh_CN"
                               << "zh_hans";
        QTest::newRow("zh-Hans") << noDefault() << "zh-Hans"
                                 << "zh_hans";
        // There is one Chinese text set, so Traditional Chinese regions get it too and do not fall
        // back to English.
        QTest::newRow("zh_TW") << noDefault() << "zh_TW"
                               << "zh_hans";
        // POSIX locale names can carry an encoding after a dot, which must not hide the language.
        QTest::newRow("POSIX name") << noDefault() << "zh_CN.UTF-8"
                                    << "zh_hans";
        QTest::newRow("en_US") << noDefault() << "en_US"
                               << "en";
        QTest::newRow("fr_FR") << noDefault() << "fr_FR"
                               << "en";
        QTest::newRow("fr alone") << noDefault() << "fr"
                                  << "en";
        QTest::newRow("C locale") << noDefault() << "C"
                                  << "en";
        QTest::newRow("empty") << noDefault() << ""
                               << "en";
        QTest::newRow("stored wins") << std::optional<QString>("zh_hans") << "en_US"
                                     << "zh_hans";
        QTest::newRow("stored en wins") << std::optional<QString>("en") << "zh_CN"
                                        << "en";
        // An unsupported preference counts as none: the locale zh_CN decides, and the result is
        // not the general fallback en.
        QTest::newRow("unsupported stored ignored") << std::optional<QString>("fr") << "zh_CN"
                                                    << "zh_hans";
    }

    void languageComesFromThePreferenceOrTheLocale() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(chooseLanguage(stored, locale), expected);
        // Constructing the model is enough to publish the language to the app's globals and to the
        // log attributes; no setLanguage call is needed.
        LocaleModel model(stored, locale);
        QCOMPARE(model.languageCode(), expected);
        QCOMPARE(appGlobals().currentLanguage, expected);
        QCOMPARE(jsonString(logAttributes(), "lang_code"), expected);
    }

    void theProcessShareOneModel() {
        // init has emptied the registry and no model is installed here, so this first call has to
        // provide one that the later calls share.
        auto* first = localeModelOf();
        QVERIFY(first);
        QCOMPARE(localeModelOf(first), first);
        QCOMPARE(localeModelOf(), first);
        // Without a screen, translate still reads the real texts.
        QVERIFY(!first->translations().value(first->languageCode()).isEmpty());
        // A key without a text translates to itself, so a result that differs from the key shows
        // that a real text was found.
        QVERIFY(translate(QStringLiteral("error_503")) != QStringLiteral("error_503"));
    }

    void remoteTextsWinOverBuiltInOnes() {
        auto* model = useModel(QStringLiteral("en"));
        auto source = std::make_shared<FakeTranslations>();
        // One key that the built-in file also has, to test which side wins, and one that exists in
        // the remote answer alone, with a placeholder to fill.
        source->answer = {{"tray_exit", "Remote quit"}, {"remote_only", "Remote {{lang}}"}};
        model->setRemoteTranslationSource(source);
        // The spies are attached before the fetch, since they count just the signals sent after
        // that.
        QSignalSpy changed(model, &LocaleModel::changed);
        QSignalSpy texts(model, &LocaleModel::displayTextsChanged);

        // The first load stays open until a fetch has run, so code that waits for it does not go
        // on with half the texts.
        QVERIFY(!model->firstLoad().isCompleted());
        QVERIFY(awaitTask(model->fetchTranslations()));
        QVERIFY(model->firstLoad().isCompleted());
        QCOMPARE(source->fetched, QStringList{"en"});
        QCOMPARE(source->refreshed, QStringList{"en"});
        QCOMPARE(source->loading, (QList<bool>{true, false}));
        // The whole answer is announced once, not once per text.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(texts.count(), 1);
        QCOMPARE(translate(QStringLiteral("tray_exit")), QStringLiteral("Remote quit"));
        QCOMPARE(translate(QStringLiteral("remote_only")), QStringLiteral("Remote en"));
        // A key the remote answer lacks keeps its built-in text; the answer is laid over the
        // built-in texts and does not replace them as a whole.
        QVERIFY(translate(QStringLiteral("tray_show")) != QStringLiteral("tray_show"));

        // A built-in file that arrives after the remote texts does not overwrite them.
        model->mergeBuiltInTranslations(
            QStringLiteral("en"), R"({"tray_exit": "File quit", "file_only": "From the file"})");
        QCOMPARE(translate(QStringLiteral("tray_exit")), QStringLiteral("Remote quit"));
        QCOMPARE(translate(QStringLiteral("file_only")), QStringLiteral("From the file"));
        // The remote texts are also kept on their own, which lets them win whatever the order of
        // arrival.
        QCOMPARE(model->remoteTranslations().value("en").value("tray_exit"),
                 QStringLiteral("Remote quit"));
    }

    void remoteTextsApplyToTheirLanguageOnly() {
        auto* model = useModel(QStringLiteral("en"));
        auto source = std::make_shared<FakeTranslations>();
        source->answer = {{"tray_exit", "远程退出"}};
        // Set for the process and not on the model: a model without a source of its own uses this
        // one.
        setDefaultRemoteTranslationSource(source);
        QSignalSpy changed(model, &LocaleModel::changed);
        // Fetches for a language other than the current one; the answer must land under zh_hans
        // and leave the English text alone.
        QVERIFY(awaitTask(model->fetchTranslations(QStringLiteral("zh_hans"))));
        QCOMPARE(source->fetched, QStringList{"zh_hans"});
        QVERIFY(translate(QStringLiteral("tray_exit")) != QStringLiteral("远程退出"));
        QCOMPARE(translate(QStringLiteral("tray_exit"), {}, {}, nullptr, QStringLiteral("zh_hans")),
                 QStringLiteral("远程退出"));
    }

    void aFailedFetchKeepsTheTexts() {
        auto* model = useModel(QStringLiteral("en"));
        auto source = std::make_shared<FakeTranslations>();
        source->answer = {{"tray_exit", "Remote quit"}};
        model->setRemoteTranslationSource(source);
        // A good fetch comes first, so there is a remote text that the failing one could damage.
        QVERIFY(awaitTask(model->fetchTranslations()));

        auto session = test::install<test::FixedSession>();
        // A reference and not a copy, so it shows reasons that the session receives later.
        const QStringList& sessionReasons = session->rejected;
        source->failWith = QStringLiteral("invalid token");
        // Would show up below if the model used the answer in spite of the error.
        source->answer = {{"tray_exit", "Should not land"}};
        // The error must not escape the task: the model handles it and the fetch ends normally.
        QVERIFY(awaitTask(model->fetchTranslations()));
        QCOMPARE(translate(QStringLiteral("tray_exit")), QStringLiteral("Remote quit"));
        // The second pair belongs to the failed fetch: loading is switched off again even when the
        // source throws.
        QCOMPARE(source->loading, (QList<bool>{true, false, true, false}));
        // The bare reason reaches the session through the same handling that
        // onlySessionReasonsGoFurther tests directly.
        QCOMPARE(sessionReasons, QStringList{"invalid token"});
    }

    void aFetchThatIsNotDueStillEndsTheFirstLoad() {
        auto* model = useModel(QStringLiteral("en"));
        auto source = std::make_shared<FakeTranslations>();
        source->due = false;
        model->setRemoteTranslationSource(source);
        // Nothing is fetched, but the first load must still complete, or code waiting for it would
        // wait for good.
        QVERIFY(awaitTask(model->fetchTranslations()));
        QVERIFY(source->fetched.isEmpty());
        QVERIFY(model->firstLoad().isCompleted());
    }

    void onlySessionReasonsGoFurther_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("invalid token") << "reason"
                                       << "invalid token" << QStringList{"invalid token"};
        QTest::newRow("invalid user") << "reason"
                                      << "invalid user" << QStringList{"invalid user"};
        QTest::newRow("other reason") << "reason"
                                      << "expired" << QStringList{};
        // Reasons are compared exactly, so a capital letter is enough to keep one from the
        // session.
        QTest::newRow("case matters") << "reason"
                                      << "Invalid token" << QStringList{};
        // An ordinary exception is judged by its what() text, so the session hears of it without
        // the ReasonError type.
        QTest::newRow("plain error") << "plain"
                                     << "invalid user" << QStringList{"invalid user"};
        QTest::newRow("no message") << "none"
                                    << "" << QStringList{};
    }

    void onlySessionReasonsGoFurther() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QStringList, expected);
        useModel(QStringLiteral("en"));
        auto session = test::install<test::FixedSession>();
        const QStringList& reasons = session->rejected;
        std::exception_ptr error;
        // Three shapes of error: one that carries its own message, a standard exception with just
        // what(), and a thrown int, which has no message at all.
        if (kind == QLatin1String("reason"))
            error = std::make_exception_ptr(ReasonError(reason));
        else if (kind == QLatin1String("plain"))
            error = std::make_exception_ptr(std::runtime_error(reason.toStdString()));
        else
            error = std::make_exception_ptr(42);
        handleLocaleModelError(error);
        QCOMPARE(reasons, expected);
    }

    void errorMessagesAreNotTextForms() {
        const auto error = std::make_exception_ptr(ReasonError(QStringLiteral("invalid user")));
        QCOMPARE(errorMessageOf(error), std::optional<QString>("invalid user"));
        // An empty what() counts as no message, so callers need not check for an empty text as
        // well.
        QCOMPARE(errorMessageOf(std::make_exception_ptr(std::runtime_error(""))),
                 std::optional<QString>());
        // A thrown value that is no exception object gives no message and must not cause a second
        // throw.
        QCOMPARE(errorMessageOf(std::make_exception_ptr(7)), std::optional<QString>());
    }

    void setLanguageSwitchesOnlyToAnotherSupportedCode() {
        auto* model = useModel(QStringLiteral("en"));
        QSignalSpy changed(model, &LocaleModel::changed);
        QSignalSpy switched(model, &LocaleModel::languageSwitched);
        QStringList called;
        // A failing QCOMPARE returns from the lambda alone; the failure is still recorded, but the
        // test goes on to its next line.
        auto callback = [&](const QString& code) {
            // The callback runs before listeners hear of the change.
            QCOMPARE(changed.count(), 0);
            called.append(code);
        };

        // Neither call changes anything: fr is not supported and en is already current. The
        // callback and the signals both stay silent.
        model->setLanguage(QStringLiteral("fr"), callback);
        model->setLanguage(QStringLiteral("en"), callback);
        QCOMPARE(changed.count(), 0);
        QVERIFY(called.isEmpty());

        // One real switch updates the model, the app's globals, the log attributes and the stored
        // preference, and it sends both signals once. The checks below take these in turn.
        model->setLanguage(QStringLiteral("zh_hans"), callback);
        QCOMPARE(model->languageCode(), QStringLiteral("zh_hans"));
        QCOMPARE(appGlobals().currentLanguage, QStringLiteral("zh_hans"));
        QCOMPARE(called, QStringList{"zh_hans"});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(switched.count(), 1);
        QCOMPARE(jsonString(logAttributes(), "lang_code"), QStringLiteral("zh_hans"));
        // The preference is what a later start reads as its stored language, so the choice
        // outlasts this model.
        QCOMPARE(preferenceStoreInstance()->getStringPreference(QStringLiteral("langCode")),
                 std::optional<QString>("zh_hans"));
        QCOMPARE(model->currentLocale().script(), QLocale::SimplifiedHanScript);
        QCOMPARE(model->appDisplayName(), settings().text("appNameZhHans"));
        // The built-in Chinese texts apply at once.
        QCOMPARE(translate(QStringLiteral("tray_exit")),
                 QString::fromStdString(
                     readJsonFile(":/assets/l10n/zh_hans.json")["tray_exit"].get<std::string>()));
    }

    void appNameKeysComeFromTheStartSource() {
        // The start source is a list split at the bars. The keys begin with the whole source and
        // then take its parts from left to right, so a text for the exact source comes before one
        // for a part.
        appGlobals().startSource = QStringLiteral("promo|tesk|web");
        auto* model = useModel(QStringLiteral("en"));
        QCOMPARE(model->appNameKeys(), (QStringList{"app_name_promo|tesk|web", "app_name_promo",
                                                    "app_name_tesk", "app_name_web"}));
        // Without a text for these keys, the built-in name is used.
        QCOMPARE(model->appDisplayName(), QStringLiteral("Tesk"));
        QCOMPARE(model->currentLocale().language(), QLocale::English);

        // A translation for the source overrides the built-in name.
        model->mergeBuiltInTranslations(QStringLiteral("en"), R"({"app_name_web": "Web Tesk"})");
        QCOMPARE(model->appDisplayName(), QStringLiteral("Web Tesk"));
    }

    void countryCodeOfRegion_data() {
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("mapTaiwan");
        QTest::addColumn<QString>("expected");
        // The code is the part before the underscore, in lower case: US_west gives us.
        QTest::newRow("region with suffix") << "US_west" << false << "us";
        QTest::newRow("bare code") << "JP" << false << "jp";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("taiwan kept") << "TW_1" << false << "tw";
        // The flag changes tw alone; the next row shows hk passing through with the flag on.
        QTest::newRow("taiwan mapped") << "TW_1" << true << "cn";
        QTest::newRow("others not mapped") << "hk_2" << true << "hk";
    }

    void countryCodeOfRegion() {
        QFETCH(QString, region);
        QFETCH(bool, mapTaiwan);
        QFETCH(QString, expected);
        // The qualifier is needed: inside the class, the plain name means this test function and
        // hides the free function.
        QCOMPARE(tesk::countryCodeOfRegion(region, mapTaiwan), expected);
    }

    void topSitesOfTheCurrentLanguage() {
        auto* model = useModel(QStringLiteral("en"));
        // With no sites at all the result is an empty object and not null, so callers can iterate
        // over it at once.
        QVERIFY(model->currentTopSiteCategories() == Json::object());
        model->topSitesByLanguage["zh_hans"] = Json{{"news", Json::array({1})}};
        // Sites for another language do not stand in for the missing English ones.
        QVERIFY(model->currentTopSiteCategories() == Json::object());
        model->topSitesByLanguage["en"] =
            Json{{"video", Json::array({2})}, {"news", Json::array()}};
        // The video category must come first although news sorts before it by name.
        QVERIFY(model->currentTopSiteCategories().begin().key() == "video");
    }

    void translationFilesMatch() {
        // Read from the source tree, not from the compiled-in resources, which are compared with
        // these files at the end.
        const Json en = readJsonFile(QStringLiteral(TESK_SOURCE_DIR "/assets/l10n/en.json"));
        const Json zh = readJsonFile(QStringLiteral(TESK_SOURCE_DIR "/assets/l10n/zh_hans.json"));
        QVERIFY2(en.is_object() && !en.empty(), "en.json is no JSON object");
        QVERIFY2(zh.is_object() && !zh.empty(), "zh_hans.json is no JSON object");

        // Problems are gathered and reported together, so one run shows all the keys to mend.
        QStringList problems;
        for (auto it = en.begin(); it != en.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!zh.contains(it.key())) {
                problems << key + ": missing in zh_hans";
                // The checks below read the Chinese text, so a key without one has to be skipped
                // here.
                continue;
            }
            if (!it->is_string() || !zh[it.key()].is_string()) {
                problems << key + ": not a text";
                continue;
            }
            const QString english = QString::fromStdString(it->get<std::string>());
            const QString chinese = QString::fromStdString(zh[it.key()].get<std::string>());
            if (english.trimmed().isEmpty() || chinese.trimmed().isEmpty())
                problems << key + ": empty text";
            // A text equal to its key looks the same as a missing translation on screen.
            if (english == key || chinese == key)
                problems << key + ": the key as its text";
            // Compared as sets of names, so word order may differ between the languages but a lost
            // or misspelt placeholder is reported.
            if (placeholderNames(english) != placeholderNames(chinese))
                problems << key + ": placeholders differ";
        }
        // The first loop walks the English keys and cannot see a key that exists in Chinese alone.
        for (auto it = zh.begin(); it != zh.end(); ++it) {
            if (!en.contains(it.key()))
                problems << QString::fromStdString(it.key()) + ": missing in en";
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

        // The compiled-in copies are the files themselves.
        QVERIFY(readJsonFile(":/assets/l10n/en.json") == en);
        QVERIFY(readJsonFile(":/assets/l10n/zh_hans.json") == zh);
    }

    void keysInUseHaveTexts() {
        // A list kept by hand: a key that code starts to use is covered here once it is added.
        const QStringList keys = {"unexpected_error",
                                  "error_503",
                                  "error_503_with_code",
                                  "error_7408",
                                  "error_7400",
                                  "error_9408",
                                  "error_9502",
                                  "error_9500",
                                  "tray_status_validating",
                                  "tray_status_internet_unverified",
                                  "tray_status_connected",
                                  "tray_status_disconnected",
                                  "tray_show",
                                  "tray_hide",
                                  "tray_exit",
                                  "tray_tooltip"};
        for (const QString& language : supportedLanguages()) {
            // Looks into the model's table directly, because translate would hide a missing text
            // by returning the key.
            auto* model = useModel(language);
            for (const QString& key : keys)
                QVERIFY2(model->translations().value(language).contains(key),
                         qPrintable(language + ": " + key));
        }
        auto* model = useModel(QStringLiteral("en"));
        // The caller supplies both values. The last check then finds any placeholder in the
        // tooltip that these two names and the app's own values do not fill.
        const QString tooltip =
            model->translate(QStringLiteral("tray_tooltip"), std::nullopt,
                             {{"app_name", "Tesk"}, {"connection_status", "Not connected"}});
        QVERIFY(tooltip.contains(QLatin1String("Tesk")));
        QVERIFY(tooltip.contains(QLatin1String("Not connected")));
        QVERIFY(!tooltip.contains(QLatin1String("{{")));
    }
};

TESK_TEST(LocalisationTest)
#include "tst_localisation.moc"
