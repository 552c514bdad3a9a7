#pragma once

#include "ui/dialogs/message_dialog.h"
#include "ui/home_content.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace tesk {

// The plan-expiry notice: a red snack bar for ten seconds.
inline constexpr QRgb kExpiryNoticeColour = 0xFFEF5350;
inline constexpr std::chrono::seconds kExpiryNoticeDuration{10};
// The notice shows while this many whole days or fewer are left.
inline constexpr int kExpiryNoticeDays = 7;

// A notice text's pop-up: the title of `titleKey`, the text as its message (HTML when it holds
// tags) in the text's own alignment, and one button that answers true, labelled
// "popup_redirect" when the link can be opened and "popup_dismiss" otherwise.
MessageDialogFields popupNoticeFields(const QString& titleKey, const QString& text, bool linkOpens);
// The home pop-up: the above with the "not_show_again" box showing `notShowAgain`; each tick
// hands the new value to `onCheckChanged`.
MessageDialog* buildHomeNoticeDialog(const QString& text, bool linkOpens, bool notShowAgain,
                                     std::function<void(bool)> onCheckChanged);
MessageDialog* buildShopPopupDialog(const QString& text, bool linkOpens);

// The store's pop-up ("shop_popup", with its link "shop_popup_link"), shown each time the store
// screen opens while the text is not empty; nothing is counted or stored. The store screen calls
// it once its configuration refresh has completed. Shows nothing once `storeScreen` has closed;
// the link opens only through the link opener, only for the redirect button.
QCoro::Task<> showShopPopup(QPointer<QWidget> storeScreen);

// The notices of the home screen: the plan-expiry notice, and the home pop-up ("home_popup")
// within the display limit, its displays counted per text in "homeNoticePopupCount" and the text
// last closed kept in the secure entry "homeNotice". Works on the current home state.
class NoticePopups : public HomeNotices {
public:
    QCoro::Task<> showPlanExpiryNotice() override;
    // `changedText`: show only when the text differs from the one last closed (a new text starts
    // its count at 0). Without it that check runs only once the count has reached the limit.
    QCoro::Task<> showHomeNotice(bool changedText) override;

private:
    // One home pop-up at a time: a call while one is being shown does nothing. Shared with the
    // running call, which may outlive this object.
    std::shared_ptr<bool> homeNoticeRunning_ = std::make_shared<bool>(false);
};

} // namespace tesk
