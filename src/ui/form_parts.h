#pragma once

#include "account/user.h"
#include "account/user_model.h"
#include "ui/page_scaffold.h"

#include <QLabel>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tesk {

class IconButton;
struct MessageDialogFields;
class TileButton;
class TileController;

// Ends a form's busy state on every way out of a request, a forced sign-out included (the
// operation's callbacks then never run). `release` ends it early, once.
class BusyGuard {
public:
    explicit BusyGuard(std::function<void()> end) : end_(std::move(end)) {}
    ~BusyGuard() { release(); }
    void release() {
        if (auto end = std::exchange(end_, nullptr))
            end();
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::function<void()> end_;
};

// An error callback that keeps the failure in `slot`, for an operation awaited in place.
inline ErrorCallback keepFailure(std::exception_ptr& slot) {
    return [&slot](std::exception_ptr error) { slot = error; };
}

// What an account operation ended with: its callbacks fill it while the operation runs.
struct AccountOutcome {
    std::optional<User> user;
    std::exception_ptr failure;
    ErrorCallback errorSink() { return keepFailure(failure); }
    UserCallback userSink() {
        return [this](const User& record) { user = record; };
    }
};

// A text that answers a click, such as the label of a check box beside it.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The look the account forms share: fields on the brand's card colour with the brand's text,
// labels above them, links in the accent.

// The busy animation of the forms' tiles.
inline constexpr std::chrono::milliseconds kFormBusyAnimation{3000};

// A page layout with an empty title whose body is a transparent scroll area; the form sets its
// column as the area's widget.
PageScaffoldFields formScaffoldFields();
// Puts `column` into the scroll area of a page built with formScaffoldFields.
void setFormColumn(PageScaffold* page, QWidget* column);
// The app's logo for the start source and language, `height` high, empty until it is found.
QWidget* buildFormLogo(int height, QWidget* parent = nullptr);

// A vertical layout on `widget` with `spacing` and no margins beyond `margins`.
QVBoxLayout* buildColumnLayout(QWidget* widget, int spacing, QMargins margins = {});
// A form page's column: transparent, 30 at the sides and the bottom.
QWidget* buildFormColumn(const char* name, int spacing);

// Styles `edit` as a form field, 48 high.
void styleFormField(QLineEdit* edit);
// A field label showing `text`, read again at every language change.
QLabel* buildFormLabel(std::function<QString()> text, QWidget* parent = nullptr);
// A heading showing `text`, large and bold.
QLabel* buildFormTitle(std::function<QString()> text, QWidget* parent = nullptr);
// A link in the accent showing `text`, read again at every language change; `onLink` runs on a
// click.
QLabel* buildFormLink(std::function<QString()> text, std::function<void()> onLink,
                      QWidget* parent = nullptr);
// A row "<leadKey> <linkKey>" with the link underlined in the accent; `onLink` runs on a click.
QWidget* buildLinkRow(const QString& leadKey, const QString& linkKey, std::function<void()> onLink,
                      QWidget* parent = nullptr);
// Lets a tile shrink to the column's width.
void fitTileToColumn(TileButton* tile);
// The submit tile of a form, following the form's busy animation.
TileButton* buildSubmitTile(std::function<void()> onTap, TileController* controller,
                            QWidget* parent = nullptr);
// The copy icon beside a field: puts the field's text on the clipboard and shows
// "clipboard_copied" for 4 seconds.
IconButton* buildCopyButton(QLineEdit* source, QWidget* parent = nullptr);
// A line with a text in its middle ("or").
QWidget* buildTextSeparator(const QString& key, QWidget* parent = nullptr);

// Refreshes the remote configuration when it is older than a minute; a failure leaves it as it
// was.
QCoro::Task<> refreshFormConfig();

// What a new session needs before its form closes: the configuration when older than a minute
// and the user's accesses, loaded together.
QCoro::Task<> settleNewSession(QString token);

// Reports an account event with its "method" to the analytics service.
void recordAccountMethod(const QString& event, const QString& method);

// The account forms' failure dialog: `titleKey` in red, the message, the brand's failure picture.
QCoro::Task<> showFormFailure(QString titleKey, QString message);
// The same with the first of `titleKeys` the language knows; no title for an empty list.
QCoro::Task<> showFormFailure(QStringList titleKeys, QString message);
// A finished flow's dialog named `name`, its texts filled by `fill` in the current language,
// under `picture` when one is given.
QCoro::Task<> showFormSuccess(const char* name, std::function<void(MessageDialogFields&)> fill,
                              QWidget* picture = nullptr);

// The resend button under a code field: "code_resend" in the accent while `countdown` is below 1,
// else the seconds left followed by "second_unit", disabled.
void showResendState(QPushButton* button, int countdown);

// The e-mail field's placeholder for the purpose `type` ("register", "pass_set"): its text
// accepts a phone number too in a password set. "" when the language knows none of its keys.
QString emailPlaceholder(const QString& type);
// The phone field's placeholder for the purpose `type`; "" when none is known.
QString phonePlaceholder(const QString& type);

// The colour of the forms' texts on the page background.
QColor formTextColour();

} // namespace tesk
