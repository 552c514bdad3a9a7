#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace tesk {

class IconButton;

// The password input of the account forms: the text hidden with "•" until the visibility toggle
// shows it. The toggle's icon and tool tip follow the state; a screen may disable the toggle
// (a stored password the user has not edited stays hidden).
class PasswordField : public QWidget {
    Q_OBJECT
public:
    explicit PasswordField(QString placeholderKey = QStringLiteral("placeholder_pass"),
                           QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    IconButton* toggle() const { return toggle_; }
    QString text() const;

    bool passwordVisible() const { return visible_; }
    void setPasswordVisible(bool visible);
    void setToggleEnabled(bool enabled);

signals:
    // Enter in the field.
    void submitted();

private:
    QLineEdit* edit_;
    IconButton* toggle_;
    bool visible_ = false;
};

} // namespace tesk
