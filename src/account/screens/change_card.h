#pragma once

#include "ui/form_parts.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tesk {

class PasswordField;
class TileButton;
class TileController;

// The look and behaviour the cards of the account-manage page share: a header with the card's
// title and an "update"/"cancel" button, the current value, the form while it is open, and the
// card's description. Each action sets the card busy before its first wait and runs its tile's
// animation; a result that arrives once the card was reset ("cancel", a confirmed change) or has
// closed changes nothing on it.
class ChangeCard : public QWidget {
    Q_OBJECT
public:
    ~ChangeCard() override;

    bool editing() const { return editing_; }
    bool busy() const { return busy_; }
    // Counts the resets: an action that began before the last one has lost its card.
    int generation() const { return generation_; }

    QLabel* titleLabel() const { return title_; }
    QPushButton* headerButton() const { return headerButton_; }
    QLabel* valueLabel() const { return value_; }
    QLabel* descriptionLabel() const { return description_; }
    QWidget* form() const { return form_; }

    // The header button: opens the form (the first input gets the focus after the frame) or
    // runs reset.
    void toggleEditing();
    // Ends the busy state of every tile, empties the form and closes it.
    void reset();

protected:
    // `titleKeys` and `descriptionKey` name the card's texts; the subclass builds its form into
    // formLayout(), then calls finishForm().
    ChangeCard(const char* name, QStringList titleKeys, QString descriptionKey,
               QWidget* parent = nullptr);

    // The current value shown under the title, in the current language.
    virtual QString currentValue() const = 0;
    // The input that gets the focus when the form opens.
    virtual QWidget* firstInput() const = 0;
    // Empties the inputs and returns the card's own flags to their start.
    virtual void clearForm() = 0;
    // Re-reads the texts of the form.
    virtual void retranslateForm() {}

    QVBoxLayout* formLayout() const;
    // The subclass's form stands: the texts are filled in.
    void finishForm();
    // Shows the current value again (the user record changed).
    void refreshValue();

    TileController* addAnimation();
    // A "confirm_change"/"code_send" tile with label `key` running `action`, following
    // `animation`.
    TileButton* buildActionTile(const QString& key, TileController* animation,
                                std::function<void()> action);
    // A password input of the card with `placeholderKey`.
    PasswordField* buildPasswordField(const QString& placeholderKey);

    // Starts the busy state with `animation`: false, and nothing changed, while the card is
    // busy already.
    bool beginBusy(TileController* animation);
    void endBusy(TileController* animation);
    // Ends the busy state with `animation` when it goes, unless the card was reset or closed
    // meanwhile (a forced sign-out calls no callback of the action).
    BusyGuard busyUntilDone(TileController* animation);
    // Whether an action that began at `generation` may still change the card.
    static bool stillCurrent(const QPointer<ChangeCard>& card, int generation);

    // The failure dialog of the card: the busy state ends with `animation`, the message is the
    // error's; with `mapOverLimit` the code request's "over limit" reads "code_over_limit".
    QCoro::Task<> showCardFailure(std::exception_ptr error, QStringList titleKeys,
                                  TileController* animation, bool mapOverLimit = true);
    // The success dialog: the title and message keys, each the card's own before the common one.
    void showCardSuccess(QStringList titleKeys, QStringList messageKeys);

    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    QStringList titleKeys_;
    QString descriptionKey_;
    bool editing_ = false;
    bool busy_ = false;
    int generation_ = 0;
    QList<TileController*> animations_;

    QLabel* title_ = nullptr;
    QPushButton* headerButton_ = nullptr;
    QLabel* value_ = nullptr;
    QWidget* form_ = nullptr;
    QLabel* description_ = nullptr;
};

} // namespace tesk
