#pragma once

#include "ui/page_scaffold.h"

#include <QString>

class QLabel;

namespace tesk {

class StyledButton;

// The refer-app screen (route "refer"): where the app is installed on another device, as a QR
// code and as text to copy. Without a configured address it shows only its message.
class ReferAppPage : public PageScaffold {
    Q_OBJECT
public:
    explicit ReferAppPage(QWidget* parent = nullptr);

    const QString& link() const { return link_; }
    QWidget* qrCode() const { return qrCode_; }
    QLabel* linkLabel() const { return linkLabel_; }
    StyledButton* copyButton() const { return copy_; }

    // The title: the first of "refer_app_title" and "computer_refer_mobile" the language knows.
    static QString title();

private:
    void copyLink();

    QString link_;
    QWidget* qrCode_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    StyledButton* copy_ = nullptr;
};

} // namespace tesk
