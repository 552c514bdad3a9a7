/*
 * Builds a password input whose show-or-hide button sits inside the line edit itself. The button
 * and setPasswordVisible() share one state flag, so a press and a call from a screen end in the
 * same echo mode and icon. Enter in the edit is passed on as submitted().
 */
#include "account/screens/password_field.h"

#include "core/localisation.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/retranslation.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace tesk {

PasswordField::PasswordField(QString placeholderKey, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("passwordEdit"));
    styleFormField(edit_);
    edit_->setEchoMode(QLineEdit::Password);
    // The right margin keeps long text from running underneath the toggle, which lies on top of
    // the edit as its child.
    edit_->setTextMargins(0, 0, 36, 0);
    layout->addWidget(edit_);
    toggle_ = new IconButton(icons::kVisibilityOff, 20, formTextColour(), edit_);
    toggle_->setObjectName(QStringLiteral("passwordToggle"));
    toggle_->setPaddingAround(6);
    toggle_->setCursor(Qt::PointingHandCursor);
    auto* toggleLayout = new QHBoxLayout(edit_);
    toggleLayout->setContentsMargins(0, 0, 6, 0);
    toggleLayout->addStretch();
    toggleLayout->addWidget(toggle_);
    // The key is captured by value because the callback can outlive this constructor's parameter.
    showTranslated(this, [this, placeholderKey] {
        edit_->setPlaceholderText(translate(placeholderKey, QString()));
        toggle_->setToolTip(translate(QStringLiteral("password_visiblility_toggle")));
    });
    connect(toggle_, &IconButton::clicked, this, [this] { setPasswordVisible(!visible_); });
    connect(edit_, &QLineEdit::returnPressed, this, &PasswordField::submitted);
}

QString PasswordField::text() const {
    return edit_->text();
}

void PasswordField::setPasswordVisible(bool visible) {
    visible_ = visible;
    edit_->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    // The icon shows what a press does not: the open eye while the text is shown.
    toggle_->setCodePoint(visible ? icons::kVisibility : icons::kVisibilityOff);
}

// Only the button is affected: text that is visible when the toggle is disabled stays visible
// until setPasswordVisible(false) is called.
void PasswordField::setToggleEnabled(bool enabled) {
    toggle_->setEnabled(enabled);
}

} // namespace tesk
