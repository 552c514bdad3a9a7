#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tesk {

class IconButton;

// What the share screen hands its actions dialog: the referral code, the link to copy, the link
// behind the QR code, and the card area whose picture "save" writes.
struct ShareActionsFields {
    std::optional<QString> code;
    QString link;
    QString qrLink;
    QPointer<QWidget> capture;
};

enum class ShareAction { SaveQrCode, CopyLink, CopyCode };

// One action of the dialog: the brand's picture (or a framed mark when the brand has none) over
// its label. Enter or Space runs it while it has the keyboard focus.
class ShareActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ShareActionButton(ShareAction action, QWidget* parent = nullptr);

    ShareAction action() const { return action_; }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShareAction action_;
    QLabel* label_;
};

// The share methods: save the QR picture (when there is a QR link), copy the link (when there is
// one), copy the code (when there is one). Copying closes the dialog and says so; saving keeps
// it open.
class ShareActionsDialog : public QWidget {
    Q_OBJECT
public:
    explicit ShareActionsDialog(ShareActionsFields fields, QWidget* parent = nullptr);

    QList<ShareActionButton*> actions() const { return actions_; }
    ShareActionButton* actionButton(ShareAction action) const;
    IconButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void run(ShareAction action);
    void copy(const QString& text, const QString& whatKey, const char* method);

    ShareActionsFields fields_;
    QList<ShareActionButton*> actions_;
    IconButton* close_ = nullptr;
};

// The file name the saved QR picture starts from.
inline constexpr const char* kShareQrFileName = "tesk_qr_code.png";

} // namespace tesk
