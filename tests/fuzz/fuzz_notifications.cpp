// Feeds the notification selection with the configuration's "notification_list" and the record
// of what was shown, which the preferences keep: the input up to its first NUL byte is the list,
// the rest the record. A selection never shows one notification twice at once, and the record it
// hands back stays a map.

#include "content/remote_notifications.h"
#include "fuzzing.h"

#include <QDateTime>
#include <QSet>

TESK_FUZZ_APPLICATION(QCoreApplication)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tesk::fuzz::check;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString list = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    tesk::Json handled = tesk::Json::object();
    if (split >= 0)
        handled = tesk::parseJson(bytes.mid(split + 1)).value_or(tesk::Json::object());
    static const QDateTime now =
        QDateTime::fromString(QStringLiteral("2025-06-01T12:00:00Z"), Qt::ISODate);

    const auto selection = tesk::selectRemoteNotifications(list, handled, now, nullptr);
    if (!selection)
        return 0;
    check(selection->handled.is_object());
    QSet<qint64> shown;
    for (const tesk::SelectedNotification& chosen : selection->selected) {
        if (chosen.delayed)
            continue;
        check(!shown.contains(chosen.notificationId));
        shown.insert(chosen.notificationId);
    }
    return 0;
}
