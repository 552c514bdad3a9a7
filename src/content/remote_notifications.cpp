/*
 * Picks the due records from the configured notification list, shows them on the desktop and
 * remembers which were handled. showRemoteNotifications reads the list, the stored record and the
 * user, lets selectRemoteNotifications choose, hands the toasts to the notifier and saves the
 * updated record. The notifier's shown signal later leads to markNotificationHandled, which adds
 * that id to the record. Both rewrite the record as a whole, so each holds the same lock from
 * reading it to saving it.
 */
#include "content/remote_notifications.h"

#include "account/user_model.h"
#include "content/menu_entry.h"
#include "core/app_globals.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/flags.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "core/text_id.h"
#include "core/version_range.h"
#include "platform/desktop_notifier.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <stdexcept>

namespace tesk {
namespace {

const QString kIconFile = QStringLiteral("app_icon.png");

// The service sends an optional field it has no value for as null: that is no field at all.
bool has(const Json& record, const char* key) {
    // The presence test must come first, because subscripting a const JSON object needs an
    // existing key.
    return record.contains(key) && !record[key].is_null();
}

// A bound of the time window: milliseconds since the epoch as an integer text, or a date-time
// text. None when it cannot be read.
std::optional<QDateTime> readTime(const Json& value) {
    const QString text = jsonValueText(value).trimmed();
    bool ok = false;
    // The integer reading is tried first, so a bare "2024" means 2024 milliseconds after the
    // epoch, not a year. A date-time text without an offset counts as local time.
    const qint64 ms = text.toLongLong(&ok);
    if (ok)
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The second attempt covers a blank between date and time: "2024-05-01 08:30:00" is read as
    // "2024-05-01T08:30:00".
    if (!time.isValid())
        time = QDateTime::fromString(QString(text).replace(u' ', u'T'), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<double> readNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The rule lists as lists, written back into the record.
Json& asRuleList(Json& record, const char* key) {
    // A single rule "guest" becomes ["guest"]. The caller passes its own copy of the record, so
    // the parsed list stays as it was.
    if (!record[key].is_array())
        record[key] = Json::array({record[key]});
    return record[key];
}

// What decides a record on its own, before the rules: skip, forget, or go on.
enum class Disabled { No, Skip, Remove };
// Skip passes over the record and keeps its handled mark, while Remove also deletes the mark.
// Letter case does not matter, so "Remove" works like "remove".
Disabled disabledState(const Json& record) {
    const std::optional<QString> disabled = jsonText(record, "disabled");
    if (!disabled)
        return Disabled::No;
    const QString value = disabled->toLower();
    if (value == QLatin1String("remove"))
        return Disabled::Remove;
    return parseFlag(value) ? Disabled::Skip : Disabled::No;
}

// Both bounds are inclusive: a record whose start or end equals now is still due. A missing or
// null bound leaves that side open, but one that cannot be read closes the window, so a mistyped
// date hides the record.
bool inTimeWindow(const Json& record, const QDateTime& now) {
    if (has(record, "start_time")) {
        const auto start = readTime(record["start_time"]);
        if (!start || now < *start)
            return false;
    }
    if (has(record, "end_time")) {
        const auto end = readTime(record["end_time"]);
        if (!end || *end < now)
            return false;
    }
    return true;
}

QCoro::Task<UserModel*> rulesUser() {
    // A background run has no screen tree: the stored user is loaded for the rules.
    if (appGlobals().backgroundRun) {
        UserModel* model = userModelOf();
        co_await model->initialLoad();
        co_return model;
    }
    co_return hasScreen() || hasUserModel() ? userModelOf() : nullptr;
}

} // namespace

// An id sent as 42 or as "42" gives the number 42, and other text is mapped to a number by
// textToId. A null id goes in as empty text.
qint64 notificationIdOf(const Json& id) {
    const QString text = id.is_null() ? QString() : jsonValueText(id);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (ok)
        return number;
    return textToId(text, kNotificationIdModulus);
}

std::optional<NotificationSelection> selectRemoteNotifications(const QString& listText,
                                                               Json handled, const QDateTime& now,
                                                               UserModel* user) {
    // One failure voids the whole selection: a single entry that is no object yields none, and the
    // changes made to `handled` so far are lost with it.
    try {
        const std::optional<Json> list = parseJson(listText);
        if (!list || !list->is_array())
            throw std::runtime_error("not a list");
        if (!handled.is_object())
            handled = Json::object();
        NotificationSelection selection;
        QSet<qint64> taken;
        // Without a model of its own the rules ask the screens' user model, if a screen is up.
        const std::optional<QString> userType =
            user ? std::optional<QString>(user->userType()) : std::nullopt;
        for (Json record : *list) {
            if (!record.is_object())
                throw std::runtime_error("not a record");
            const qint64 id = notificationIdOf(has(record, "id") ? record["id"] : Json());
            const std::string key = std::to_string(id);
            // This test stands before the version, rule and time checks so that "remove" clears
            // the mark even where the record itself would not apply.
            const Disabled disabled = disabledState(record);
            if (disabled == Disabled::Skip)
                continue;
            if (disabled == Disabled::Remove) {
                // With the mark gone, the same id can be chosen again once the record is no longer
                // disabled.
                handled.erase(key);
                continue;
            }
            if (isVersionOutsideRange(jsonTextOrEmpty(record, "max_version"),
                                      jsonTextOrEmpty(record, "min_version")))
                continue;
            const bool delayed = has(record, "delay_time");
            // `handled` covers earlier runs and `taken` covers duplicates within this list.
            // Delayed records pass both tests, so they are selected again on every run while their
            // other conditions hold.
            if (!delayed && (handled.contains(key) || taken.contains(id)))
                continue;
            // Exclude is asked before include, so a record matching both is dropped. A missing or
            // null include admits everyone, whereas an empty include list matches nobody and drops
            // the record.
            if (has(record, "exclude") &&
                anyMenuRuleMatches(asRuleList(record, "exclude"), userType))
                continue;
            if (has(record, "include") &&
                !anyMenuRuleMatches(asRuleList(record, "include"), userType))
                continue;
            if (!inTimeWindow(record, now))
                continue;

            SelectedNotification chosen;
            chosen.notificationId = id;
            chosen.title = jsonTextOrEmpty(record, "title");
            chosen.payload = jsonTextOrEmpty(record, "payload");
            chosen.url = jsonTextOrEmpty(record, "url");
            if (delayed) {
                // A delay sent as the number 3 instead of the text "3" voids the whole list. A
                // text that is no number only leaves delayTime empty.
                if (!record["delay_time"].is_string())
                    throw std::runtime_error("delay_time is no text");
                chosen.delayed = true;
                chosen.delayTime = readNumber(fromStd(record["delay_time"].get<std::string>()));
                chosen.delayUnit = jsonText(record, "delay_unit").value_or(QStringLiteral("days"));
                // Delayed records are marked at selection, the others only after the notifier
                // reports them shown. The lookup tests the key's presence alone, so true here and
                // false in markNotificationHandled both count as handled.
                handled[key] = true;
            }
            taken.insert(id);
            selection.selected.push_back(std::move(chosen));
        }
        selection.handled = std::move(handled);
        return selection;
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("notifications: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

Json readHandledNotifications(const PreferenceStore& preferences) {
    // The record is stored as a JSON string whose content is itself JSON text, hence the second
    // parse. Anything missing or unreadable counts as nothing handled yet.
    const std::optional<Json> stored = preferences.getPreference(keys::storedNotifications);
    if (!stored || !stored->is_string())
        return Json::object();
    const std::optional<Json> record = parseJson(fromStd(stored->get<std::string>()));
    return record && record->is_object() ? *record : Json::object();
}

QCoro::Task<> NotificationCenter::showRemoteNotifications() {
    const std::optional<QString> list = remoteConfigValue("notification_list");
    if (!list || !canShowNotifications())
        co_return;
    // Two applies close together must not both show what neither has recorded yet.
    auto guard = co_await lock_.acquire();
    auto store = currentPreferences();
    UserModel* user = co_await rulesUser();
    std::optional<NotificationSelection> selection =
        selectRemoteNotifications(*list, readHandledNotifications(*store), Clock::now(), user);
    // With an unusable list nothing is shown and the stored record stays untouched.
    if (!selection)
        co_return;
    auto notifier = registry().get<platform::DesktopNotifier>();
    // Listening must begin before the first show(), or a shown signal emitted during that call
    // would be missed.
    if (notifier)
        listenTo(*notifier);
    for (const SelectedNotification& chosen : selection->selected) {
        if (chosen.delayed)
            continue;
        platform::DesktopNotification toast;
        // The signal hands this text back, and notificationIdOf turns "42" into 42 again, so the
        // mark lands under the key that the selection looks up.
        toast.id = QString::number(chosen.notificationId);
        toast.title = chosen.title;
        toast.body = chosen.payload;
        toast.imagePath = iconPath();
        toast.launchLink = chosen.url;
        // It is recorded once it is on screen (listenTo); one that never gets there stays
        // unrecorded and is tried at the next apply.
        if (notifier && !notifier->show(toast))
            logDebug(QStringLiteral("notifications: the desktop shows none, ") + toast.id +
                     QStringLiteral(" stays due"));
    }
    // The lock is still held here. A mark triggered by a toast above waits for it and then reads
    // this saved record. Without that, this older copy could overwrite the mark.
    co_await store->setPreference(keys::storedNotifications, toStd(toJsonText(selection->handled)));
}

namespace {

// The shared pointer is taken by value so that the centre lives until the detached write has
// finished.
QCoro::Task<> recordShown(std::shared_ptr<NotificationCenter> center, QString id) {
    co_await center->markNotificationHandled(Json(toStd(id)));
}

} // namespace

void NotificationCenter::listenTo(platform::DesktopNotifier& notifier) {
    // A second connection to the same notifier would record each toast twice.
    if (heard_ == &notifier)
        return;
    heard_ = &notifier;
    // Replacing the listener destroys the previous one, and with it the connection to the former
    // notifier. The handler holds only a weak pointer, so the notifier does not keep the centre
    // alive.
    listener_ = std::make_unique<QObject>();
    const std::weak_ptr<NotificationCenter> self = weak_from_this();
    QObject::connect(&notifier, &platform::DesktopNotifier::shown, listener_.get(),
                     [self](const QString& id) {
                         if (const std::shared_ptr<NotificationCenter> center = self.lock())
                             detach(recordShown(center, id));
                     });
}

QCoro::Task<> NotificationCenter::markNotificationHandled(Json id) {
    const QString text = id.is_null() ? QString() : jsonValueText(id);
    // Without this test, an empty id would mark the number that records without an id share.
    if (text.isEmpty())
        co_return;
    auto guard = co_await lock_.acquire();
    auto store = currentPreferences();
    // The record is read only after the lock is held, since a copy read earlier could miss a mark
    // saved meanwhile and erase it.
    Json handled = readHandledNotifications(*store);
    handled[std::to_string(notificationIdOf(id))] = false;
    co_await store->setPreference(keys::storedNotifications, toStd(toJsonText(handled)));
}

// Empty when no support folder is known. showRemoteNotifications passes that on as an empty image
// path, while ensureNotificationIcon treats it as a failure.
QString NotificationCenter::iconPath() const {
    const QString folder = appGlobals().supportDirectory.value_or(QString());
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kIconFile);
}

QCoro::Task<bool> NotificationCenter::ensureNotificationIcon() {
    if (iconReady_)
        co_return true;
    try {
        const QString path = iconPath();
        if (path.isEmpty())
            throw std::runtime_error("no application-support folder");
        // An icon file already in place is kept as it is, so a changed app icon does not replace
        // it.
        if (!QFile::exists(path)) {
            const std::optional<QString> asset = co_await resolveAppIconAsset(
                QStringLiteral("assets/images/alias/{{source}}/app_icon.png"));
            if (!asset)
                throw std::runtime_error("no app icon");
            QFile source(assetResourcePath(*asset));
            if (!source.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the app icon");
            // Like everything in the support folder, the owner's alone.
            const QString failure = platform::replaceWholeFile(path, source.readAll());
            if (!failure.isEmpty())
                throw std::runtime_error("cannot write the notification icon: " +
                                         failure.toStdString());
        }
        iconReady_ = true;
    } catch (...) {
        // A failure is logged and returned as false, never thrown. Since iconReady_ stays false,
        // the next call tries again.
        logDebug(QStringLiteral("notification icon: ") + describeError(std::current_exception()));
    }
    co_return iconReady_;
}

std::shared_ptr<NotificationCenter> notificationCenter() {
    if (auto center = registry().get<NotificationCenter>())
        return center;
    // The centre has to be owned by a shared pointer, because listenTo uses weak_from_this().
    // Otherwise that pointer would be empty and shown toasts would go unrecorded.
    auto center = std::make_shared<NotificationCenter>();
    registry().replaceSingleton(center);
    return center;
}

} // namespace tesk
