// Every screen and dialog of the app with long remote and translated texts, as they come from a
// real service and a real translation: long words, long addresses, long titles, in English and
// in Chinese. Nothing may be wider than the window, and no label or button may cut its text.

#include "account/screens/account_required_sheet.h"
#include "account/screens/guest_dialogs.h"
#include "account/screens/plan_expired_dialog.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "app/app_root.h"
#include "app/route_list.h"
#include "app/router.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "connection/screens/home_dialogs.h"
#include "connection/screens/node_dialogs.h"
#include "content/screens/notice_popups.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "shell/screens/update_check.h"
#include "store/payment_records.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/navigation.h"
#include "ui/ticker_text.h"
#include "ui/wrapping_label.h"

#include "account/account_fixture.h"
#include "support/base_services.h"
#include "support/fake_service.h"
#include "support/home_root.h"
#include "support/process_state.h"
#include "support/remote_texts.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

// A real English word of 28 letters, a compound as a German or Dutch speaker types it into a
// support form, and the service's addresses as long as they come.
const QString kLongWord = QStringLiteral("antidisestablishmentarianism");
// Its 38 letters hold no space or hyphen, so a label that breaks lines between words needs at
// least the width of this word.
const QString kCompound = QStringLiteral("Verbindungsgeschwindigkeitsüberprüfung");
const QString kLongLink =
    QStringLiteral("https://www.tesk.invalid/download/desktop/windows?channel=refer&u=8f14e45fc");
const QString kLongTitle = QStringLiteral(
    "How do I keep the connection when my network changes between the office Wi-Fi and the "
    "mobile hotspot on the way home?");

// A translation as a longer language gives it: the text, a long word and the text again, its
// placeholders kept.
QString lengthened(const QString& text, const QString& language) {
    // Chinese text runs without spaces, so the addition joins it directly in full-width brackets.
    // The compound inside puts a long Latin word among characters between which a line may break.
    if (language == QLatin1String("zh_hans"))
        return text + QStringLiteral("（包括所有地区服务器的连接设置与") + kCompound +
               QStringLiteral("）") + text;
    // For example, "Confirm" becomes "Confirm antidisestablishmentarianism Confirm". A placeholder
    // in the text therefore occurs twice in the result.
    return text + u' ' + kLongWord + u' ' + text;
}

// Reads the app's own translation file for the language from the Qt resources and lengthens its
// texts, keeping the keys. The result is empty when the file cannot be opened or holds no JSON
// object.
TextMap longTranslations(const QString& language) {
    QFile file(QStringLiteral(":/assets/l10n/") + language + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which fails
    // the is_object check below.
    const Json texts = Json::parse(file.readAll().toStdString(), nullptr, false);
    TextMap map;
    if (!texts.is_object())
        return map;
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        // An entry that is not a string is left out, since reading it as std::string would throw.
        if (it->is_string())
            map.insert(fromStd(it.key()), lengthened(fromStd(it->get<std::string>()), language));
    }
    return map;
}

// Builds the FAQ as an object that maps a category name to its list of entries. Long texts stand
// in the category name, the title, the body and the link.
Json longFaq() {
    const Json links = Json::array({{{"uri", toStd(kLongLink)}, {"title", toStd(kLongTitle)}}});
    Json entry = {
        {"nid", "1"},
        {"title", toStd(kLongTitle)},
        {"body",
         toStd(QStringLiteral("<p>Open %1 and look for %2.</p>").arg(kLongLink, kCompound))},
        {"field_links", links},
        {"expanded", true}};
    Json categories = Json::object();
    categories[toStd(kCompound + u' ' + kLongWord)] = Json::array({entry});
    return categories;
}

// Builds the top sites as category name to list of sites. Here field_links is a plain string,
// whereas longFaq gives that key a list of objects with uri and title.
Json longTopSites() {
    const Json site = {{"title", toStd(kLongTitle)},
                       {"field_links", toStd(kLongLink)},
                       {"body", toStd(QStringLiteral("<p>%1 %2</p>").arg(kLongTitle, kLongLink))}};
    Json categories = Json::object();
    categories["featured"] = Json::array({site, site});
    categories[toStd(kCompound)] = Json::array({site});
    categories["news"] = Json::array({site});
    return categories;
}

// The remote configuration's texts and addresses at their longest.
Json longRemoteConfig() {
    Json config = Json::object();
    config["referral_link"] = toStd(kLongLink);
    config["refer_app_link"] = toStd(kLongLink);
    config["faq_link"] = toStd(kLongLink);
    config["top_sites"] = toStd(kLongLink);
    config["contact_website"] = toStd(kLongLink);
    return config;
}

// Names a widget for a failure message by walking up its parents and putting each name in front of
// the path. A widget without an object name appears under its class name: an unnamed QLabel inside
// a widget named card gives card/QLabel. A null widget gives an empty path.
QString describe(const QWidget* widget) {
    QString path;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        path = path.isEmpty() ? name : name + u'/' + path;
    }
    return path;
}

// Why a label or a button does not show the whole of its text; empty when it does.
QString cutText(QWidget* widget) {
    // A direct child of a TickerText is exempt from the text checks here; faultsIn still checks
    // that it lies within the window.
    if (qobject_cast<TickerText*>(widget->parentWidget()))
        return {};
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty())
            return {};
        // contentsRect leaves out the label's margins, while sizeHint includes them. That is why
        // the margins are added back to this height below.
        const QRect room = label->contentsRect();
        if (label->hasHeightForWidth() || label->wordWrap()) {
            // For a wrapping QLabel the width of the minimum hint is that of its longest
            // unbreakable piece. One pixel of slack is allowed: in a label 100 wide, a piece of
            // 101 passes and one of 102 is reported.
            if (label->minimumSizeHint().width() > label->width() + 1)
                return QStringLiteral("a word is wider than the label");
            // Asks how tall the text would be at the label's real width and compares that with the
            // height the layout gave. Three lines of 20 need 60: a height of 59 passes, 58 is
            // reported.
            if (label->heightForWidth(label->width()) > label->height() + 1)
                return QStringLiteral("its lines are cut at the bottom");
            return {};
        }
        // A label on one line must have room for its full hint both ways, again with a pixel of
        // slack.
        if (label->sizeHint().width() > label->width() + 1 ||
            label->sizeHint().height() > room.height() + label->contentsMargins().top() +
                                             label->contentsMargins().bottom() + 1)
            return QStringLiteral("its line is cut");
        return {};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return {};
        // A StyledButton is measured by the height its label takes at the present width, so one
        // that wraps is accepted when it has grown tall enough. Other buttons are compared by
        // width below.
        if (auto* styled = qobject_cast<StyledButton*>(button)) {
            if (styled->heightForWidth(styled->width()) > styled->height() + 1)
                return QStringLiteral("its label is cut at the bottom");
            return {};
        }
        if (button->sizeHint().width() > button->width() + 1)
            return QStringLiteral("its label is cut");
    }
    return {};
}

// Every widget of `part` (the whole window when none) shown in `window` that reaches past its
// sides, and every label or button that cuts its text.
QStringList faultsIn(QWidget* window, QWidget* part = nullptr) {
    QStringList faults;
    // findChildren goes down through all levels but leaves out the widget it is called on. That is
    // why part is added by hand: a dialog that is itself too wide would otherwise go unnoticed if
    // its children fit.
    QList<QWidget*> widgets = (part ? part : window)->findChildren<QWidget*>();
    if (part)
        widgets.prepend(part);
    for (QWidget* widget : std::as_const(widgets)) {
        // isVisibleTo does not depend on the window itself being on screen; it skips what is
        // hidden below it, along with the children of hidden widgets.
        if (!widget->isVisibleTo(window) || widget->width() <= 0 || widget->height() <= 0)
            continue;
        // What a scroll area shows is cut by its viewport, which is itself checked.
        const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
        // QRect::right is left plus width minus one, so each side has one pixel of slack. In a
        // window 400 wide, a widget at 0 with width 401 has right 400 and passes, while width 402
        // gives 401 and is reported. On the left, -1 passes and -2 does not.
        if (box.left() < -1 || box.right() > window->width())
            faults << describe(widget) + QStringLiteral(" reaches from %1 to %2 of %3")
                                             .arg(box.left())
                                             .arg(box.right())
                                             .arg(window->width());
        // Checked apart from the position: a label can lie within the window and still cut its
        // text, and one that fails both ways adds two lines.
        const QString cut = cutText(widget);
        if (!cut.isEmpty())
            faults << describe(widget) + QStringLiteral(": ") + cut;
    }
    return faults;
}

// The dialogs of the app, built as their flows build them.
using DialogBuilder = std::function<QWidget*()>;

// The texts are translated when this runs, so it has to be called after startIn has installed the
// long translations.
ConfirmDialog* twoButtonQuestion() {
    ConfirmDialogFields fields;
    fields.title = translate(QStringLiteral("redeem_confirmation_title"));
    fields.confirmLabel = translate(QStringLiteral("confirm"));
    fields.cancelLabel = translate(QStringLiteral("cancel"));
    fields.showCancel = true;
    return new ConfirmDialog(std::move(fields));
}

MessageDialog* tipWithCheckBox() {
    MessageDialogFields fields;
    fields.title = translate(QStringLiteral("routing_mode_title"));
    fields.message = translate(QStringLiteral("routing_mode_body"));
    fields.dismissLabel = translate(QStringLiteral("confirm"));
    fields.checkValue = false;
    fields.checkLabel = translate(QStringLiteral("not_show_again"));
    fields.onCheckChanged = [](bool) {};
    return new MessageDialog(std::move(fields));
}

// Pairs a name with a function that builds the dialog. The list is made once for the process, but
// the functions run inside a row and so take that row's language. The names form data tags such as
// "en dialog tip", which are also keys in screensStillOverflowing: rename both together.
const QList<QPair<QString, DialogBuilder>>& appDialogs() {
    static const QList<QPair<QString, DialogBuilder>> dialogs = {
        {QStringLiteral("privacy-policy"), [] { return buildPrivacyPolicyDialog(); }},
        {QStringLiteral("question"), [] { return twoButtonQuestion(); }},
        {QStringLiteral("tip"), [] { return tipWithCheckBox(); }},
        {QStringLiteral("repair-network"), [] { return buildRepairNetworkDialog(); }},
        {QStringLiteral("repair-success"), [] { return buildRepairSuccessDialog(); }},
        {QStringLiteral("host-get-failed"),
         [] { return buildResultDialog(QStringLiteral("host_get"), false); }},
        {QStringLiteral("guest-trial"), [] { return buildGuestTrialDialog(); }},
        {QStringLiteral("guest-failure"),
         [] {
             // The data function makes the list before startIn has put a language in place, so the
             // message has to be translated inside the lambda.
             return buildGuestFailureDialog(translate(QStringLiteral("guest_mode_limit_reached")));
         }},
        {QStringLiteral("account-required"), [] { return buildAccountRequiredDialog(); }},
        {QStringLiteral("plan-expired"), [] { return buildPlanExpiredDialog(true); }},
        {QStringLiteral("connection-failed"), [] { return buildConnectionFailedDialog(); }},
        {QStringLiteral("no-location"), [] { return buildNoLocationDialog(); }},
        {QStringLiteral("region-no-server"), [] { return buildRegionNoServerDialog(); }},
        {QStringLiteral("home-notice"),
         [] { return buildHomeNoticeDialog(kLongTitle + u' ' + kLongLink, true, true, {}); }},
        {QStringLiteral("update-prompt"),
         [] {
             return buildUpdatePrompt(QStringLiteral("10.12.345"), kLongTitle + u' ' + kCompound);
         }},
    };
    return dialogs;
}

// Screens whose long-text layout is still being mended where they are built; each row still runs
// and renders, and turns into a failure as soon as its screen keeps within the window.
// The payment screens show only a checkout's own record: one with a long pay address.
QVariantMap routeParamsFor(const QString& route) {
    // Without a record the two payment routes would land on the store, as the router tests show,
    // and the row would measure the wrong screen. Other routes get an empty map.
    if (route == QLatin1String("paymentPending")) {
        PaymentCheckout checkout;
        checkout.orderId = QStringLiteral("o-1");
        checkout.payUrl = QStringLiteral("https://pay.tesk.invalid/checkout/") + QString(48, u'x');
        checkout.method = QStringLiteral("alipay");
        checkout.amount = 25'000'000;
        checkout.expire = 15;
        return checkoutParams(checkout);
    }
    if (route == QLatin1String("paymentStatus")) {
        PaymentOutcome outcome;
        outcome.status = QStringLiteral("success");
        return outcomeParams(outcome);
    }
    return {};
}

// The key is the data tag of a row exactly as the data function writes it, for example "en home"
// or "zh_hans dialog tip"; the value is the reason printed with the expected failure. A tag that
// is not found gives an empty reason, and that row has to pass. Once a screen is mended its entry
// must go, because Qt Test counts an unexpected pass as a failure.
const QHash<QString, QString>& screensStillOverflowing() {
    static const QHash<QString, QString> rows = {
        {QStringLiteral("en home"),
         QStringLiteral("the home column's connect button and cards keep their one-line width")},
        {QStringLiteral("en login"),
         QStringLiteral("signed in, this route shows the account screen, whose plan card keeps its "
                        "one-line width")},
        {QStringLiteral("en code"),
         QStringLiteral("signed in, this route shows the account screen, whose plan card keeps its "
                        "one-line width")},
        {QStringLiteral("en register"),
         QStringLiteral("signed in, this route shows the account screen, whose plan card keeps its "
                        "one-line width")},
        {QStringLiteral("en account"),
         QStringLiteral(
             "the account screen's plan card and edit button keep their one-line width")},
        {QStringLiteral("en accountManage"),
         QStringLiteral("the e-mail change card keeps its one-line width")},
        {QStringLiteral("en paymentStatus"),
         QStringLiteral("the payment screens keep their one-line width")},
        {QStringLiteral("en redeem"), QStringLiteral("the redeem column keeps its one-line width")},
        {QStringLiteral("en unbind"), QStringLiteral("the device table keeps its one-line width")},
        {QStringLiteral("en dialog guest-trial"),
         QStringLiteral("the guest trial text keeps its one-line width")},
        {QStringLiteral("zh_hans home"),
         QStringLiteral("the home column's connect button and cards keep their one-line width")},
        {QStringLiteral("zh_hans login"),
         QStringLiteral("signed in, this route shows the account screen, whose plan card keeps its "
                        "one-line width")},
        {QStringLiteral("zh_hans code"),
         QStringLiteral("signed in, this route shows the account screen, whose plan card keeps its "
                        "one-line width")},
        {QStringLiteral("zh_hans register"),
         QStringLiteral("signed in, this route shows the account screen, whose plan card keeps its "
                        "one-line width")},
        {QStringLiteral("zh_hans account"),
         QStringLiteral(
             "the account screen's plan card and edit button keep their one-line width")},
        {QStringLiteral("zh_hans accountManage"),
         QStringLiteral("the e-mail change card keeps its one-line width")},
        {QStringLiteral("zh_hans store"),
         QStringLiteral("the store's retry dialog card is a few pixels wider than the window in "
                        "Chinese")},
        {QStringLiteral("zh_hans paymentPending"),
         QStringLiteral("the payment screens keep their one-line width")},
        {QStringLiteral("zh_hans paymentStatus"),
         QStringLiteral("the payment screens keep their one-line width")},
        {QStringLiteral("zh_hans redeem"),
         QStringLiteral("the redeem column keeps its one-line width")},
        {QStringLiteral("zh_hans topSites"),
         QStringLiteral("a site title breaks only between words")},
        {QStringLiteral("zh_hans setting"),
         QStringLiteral("the settings cards keep their one-line width")},
        {QStringLiteral("zh_hans country"),
         QStringLiteral("the settings cards keep their one-line width")},
        {QStringLiteral("zh_hans unbind"),
         QStringLiteral("the device table keeps its one-line width")},
        {QStringLiteral("zh_hans about"),
         QStringLiteral("the about column keeps its one-line width")},
        {QStringLiteral("zh_hans dialog tip"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog repair-network"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog repair-success"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog host-get-failed"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog guest-trial"),
         QStringLiteral("the guest trial text keeps its one-line width")},
        {QStringLiteral("zh_hans dialog guest-failure"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog account-required"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog plan-expired"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog connection-failed"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog no-location"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},
        {QStringLiteral("zh_hans dialog update-prompt"),
         QStringLiteral("the dialog card is a few pixels wider than the window in Chinese")},

    };
    return rows;
}

} // namespace

// Each row runs against its own app: startIn puts services, texts, content and root in place,
// settle lets the layout finish, and cleanup takes it all down.
class LongTextsTest : public QObject {
    Q_OBJECT

    BaseServices base;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<AppRoot> root;

    // Sets the app up for one language, with root made last so that its first layout already has
    // the long texts. The fake service must be running before its address is passed on, and the
    // user model is filled after wireParts.
    void startIn(const QString& language) {
        base.registerBaseServices(true);
        installLocaleModel(std::make_unique<LocaleModel>(language, language));
        service = std::make_unique<FakeService>();
        QVERIFY(service->start());
        useHost(service->baseUrl());
        appGlobals().remoteConfig = longRemoteConfig();
        wireParts();
        // With a user signed in, login, code and register show the account screen instead, as
        // their entries in screensStillOverflowing say.
        userModelOf()->setUser(signedInUser());
        QVERIFY(fetchRemoteTexts(longTranslations(language)));
        LocaleModel* model = localeModelOf();
        const std::string sent = toStd(language);
        model->faqByLanguage[sent] = longFaq();
        model->topSitesByLanguage[sent] = longTopSites();
        root = startRootAtHome();
    }

    // Waits until the screen or dialog has come in and laid itself out.
    static void settle() {
        // After the fixed wait, a row without an open dialog goes on at once, about 450 ms in all;
        // a dialog gets up to two more seconds to finish entering. The result is dropped, so a
        // dialog that is still moving is measured where it stands.
        QTest::qWait(400);
        (void)QTest::qWaitFor(
            [] { return !dialogHost() || dialogHost()->openCount() == 0 || topDialogEntered(); },
            2000);
        QTest::qWait(50);
    }

private slots:
    void cleanup() {
        // Runs after each row, failed ones included. Dialogs are closed while their host still
        // exists, root goes before the service it talks to, and the process state is reset last.
        if (dialogHost())
            dialogHost()->closeAll();
        root.reset();
        service.reset();
        resetProcessState();
    }

    void everyScreenAndDialogKeepsWithinTheWindow_data() {
        // A row fills in either route or dialog and leaves the other empty; the test chooses its
        // path by that.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("dialog");
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_hans")}) {
            for (const ScreenRoute& route : appRoutes()) {
                // Once the app has started, init leads to home, which has a row of its own.
                if (route.name != QLatin1String("init"))
                    QTest::addRow("%s %s", qPrintable(language), qPrintable(route.name))
                        << language << route.name << QString();
            }
            for (const auto& [name, build] : appDialogs())
                QTest::addRow("%s dialog %s", qPrintable(language), qPrintable(name))
                    << language << QString() << name;
        }
    }
    void everyScreenAndDialogKeepsWithinTheWindow() {
        QFETCH(QString, language);
        QFETCH(QString, route);
        QFETCH(QString, dialog);
        startIn(language);
        QString shot;
        // A dialog is checked by itself: the screen under it has its own rows.
        QPointer<QWidget> shownDialog;
        if (!route.isEmpty()) {
            if (route != QLatin1String("home")) {
                NavigateOptions options;
                options.routeParams = routeParamsFor(route);
                navigateTo(route, root->router()->currentScreen(), std::move(options));
            }
            shot = route;
        } else {
            for (const auto& [name, build] : appDialogs()) {
                if (name == dialog) {
                    // The pointer is guarded: if the dialog is deleted while settle waits, it
                    // turns null and the check after the render fails, before a dead widget could
                    // be measured.
                    shownDialog = build();
                    openDialog(shownDialog);
                }
            }
            shot = QStringLiteral("dialog-") + dialog;
        }
        settle();
        QVERIFY(renderShots(root.get(), QStringLiteral("long-texts-") + shot + u'-' + language));
        // A route row must have no dialog and a dialog row must still have its own. This also
        // catches a dialog name that no builder matches, which would otherwise check the whole
        // window.
        QVERIFY(route.isEmpty() == !shownDialog.isNull());
        const QStringList faults = faultsIn(root.get(), shownDialog);
        const QString still =
            screensStillOverflowing().value(QString::fromLatin1(QTest::currentDataTag()));
        // QEXPECT_FAIL applies to the next check that runs, so nothing may be put between it and
        // the QVERIFY2 below. Continue lets the row run on after the expected failure.
        if (!still.isEmpty())
            QEXPECT_FAIL("", qPrintable(still), Continue);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// it.
TESK_TEST(LongTextsTest)
#include "tst_long_texts.moc"
