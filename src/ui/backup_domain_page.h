#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tesk {

class QrCodeView;
class StyledButton;

// The name the QR picture is saved under; when it is taken, the next free "name (2).png".
inline constexpr const char* kBackupQrFileName = "tesk_backup_qr_code.png";
// The tallest the QR code box grows.
inline constexpr int kBackupQrSide = 187;

// The service's backup web address: the remote "backup_domain", else the official address of
// the settings ("backupDomain").
QString backupDomainAddress();

// The backup web address as a QR code, with a button that saves the picture and one that copies
// the address. Shown as the whole content of the dialog of the "backupDomain" action.
class BackupDomainPage : public QWidget {
    Q_OBJECT
public:
    explicit BackupDomainPage(QWidget* parent = nullptr);

    const QString& address() const { return address_; }
    // The part saved as the picture: app name, title, QR code (or the address as text), note.
    QWidget* captureArea() const { return capture_; }
    // Null when the address cannot be drawn as a QR code.
    QrCodeView* qrCode() const { return qrCode_; }
    StyledButton* saveButton() const { return save_; }
    StyledButton* copyButton() const { return copy_; }

    // What the buttons do.
    void saveQrPicture();
    void copyAddress();

private:
    QString address_;
    QWidget* capture_ = nullptr;
    QrCodeView* qrCode_ = nullptr;
    StyledButton* save_ = nullptr;
    StyledButton* copy_ = nullptr;
};

} // namespace tesk
