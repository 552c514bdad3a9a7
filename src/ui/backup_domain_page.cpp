/*
 * Builds the content of the backup address dialog. The address is read once, when the page is
 * constructed, and the QR code, the copy button and the clipboard text all come from that stored
 * value, so a later change of the remote configuration does not reach an open page. What is saved
 * as a picture sits under one capture widget; the buttons are its siblings below and therefore
 * stay out of the picture.
 */
#include "ui/backup_domain_page.h"

#include "ui/retranslation.h"

#include "core/app_globals.h"
#include "core/async.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/settings.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/qr_image.h"
#include "ui/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Plain text format keeps markup characters in an address or a translation from being read as rich
// text. The ink is fixed to black because the capture area is white under either brand.
QLabel* textLabel(const QString& text, int pixelSize, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    return label;
}

// The captured area paints its own white, so the picture never shows the dialog through it.
class WhiteArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
    }
};

} // namespace

// A remote entry that is missing, not a string or an empty string falls through to the settings,
// so {"backup_domain": ""} gives the same result as no entry.
QString backupDomainAddress() {
    const Json& config = appGlobals().remoteConfig;
    if (config.is_object()) {
        const auto entry = config.find("backup_domain");
        if (entry != config.end() && entry->is_string() && !entry->get<std::string>().empty())
            return fromStd(entry->get<std::string>());
    }
    return settings().text("backupDomain");
}

BackupDomainPage::BackupDomainPage(QWidget* parent)
    : QWidget(parent), address_(backupDomainAddress()) {
    setObjectName(QStringLiteral("backupDomainPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    capture_ = new WhiteArea(this);
    capture_->setObjectName(QStringLiteral("backupDomainCapture"));
    auto* column = new QVBoxLayout(capture_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QLabel* appName = textLabel(QString(), 20, "backupDomainAppName", capture_);
    showTranslated(appName,
                   [appName] { appName->setText(localeModelOf(appName)->appDisplayName()); });
    column->addWidget(appName, 0, Qt::AlignLeft);
    QLabel* title = textLabel(QString(), 16, "backupDomainTitle", capture_);
    showTranslation(title, QStringLiteral("backup_domain"));
    column->addWidget(title, 0, Qt::AlignLeft);
    // When no code can be made, the address itself takes the place of the code inside the capture
    // area, so the saved picture still carries it. qrCode_ then stays null.
    if (auto matrix = encodeQrCode(address_)) {
        qrCode_ = new QrCodeView(std::move(*matrix), kBackupQrSide, capture_);
        column->addWidget(qrCode_, 0, Qt::AlignLeft);
    } else {
        QLabel* text = textLabel(address_, 16, "backupDomainAddressText", capture_);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
    }
    QLabel* description = textLabel(QString(), 16, "backupDomainDesc", capture_);
    showTranslation(description, QStringLiteral("backup_domain_desc"));
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
    layout->addWidget(capture_);

    const BrandTheme& brand = currentBrandTheme();
    // With an empty address there is nothing to copy: the button is not created and copy_ stays
    // null, which users of copyButton() have to check.
    if (!address_.isEmpty()) {
        // Only the label is escaped: an address ending in "?a=1&b=2" is set as "?a=1&&b=2" and
        // painted with one "&", while address_ keeps the form that is copied.
        copy_ = new StyledButton(literalButtonText(address_), textButtonStyle(brand), this);
        copy_->setObjectName(QStringLiteral("backupDomainCopy"));
        StyledButton* copy = copy_;
        showTranslated(
            copy, [copy] { copy->setToolTip(translate(QStringLiteral("backup_domain_copy"))); });
        connect(copy_, &QPushButton::clicked, this, &BackupDomainPage::copyAddress);
        layout->addWidget(copy_, 0, Qt::AlignHCenter);
    }

    ButtonStyle style = primaryButtonStyle(brand);
    style.fontPixelSize = 20;
    style.boldLabel = true;
    save_ = new StyledButton(QString(), style, this);
    showTranslation(save_, QStringLiteral("share_action_code_save"));
    save_->setObjectName(QStringLiteral("backupDomainSave"));
    connect(save_, &QPushButton::clicked, this, &BackupDomainPage::saveQrPicture);
    layout->addWidget(save_);
}

void BackupDomainPage::saveQrPicture() {
    // Only capture_ is handed over, not the page. The slot does not wait for the outcome.
    detach(saveQrImage(this, capture_, QLatin1String(kBackupQrFileName),
                       QrSaveOptions{QStringLiteral("backup_domain_qr_saved"),
                                     QStringLiteral("backup_domain_qr_save_failed")}));
}

// Public, so it can run without the button having been created; the test keeps an empty address
// from replacing what the clipboard holds.
void BackupDomainPage::copyAddress() {
    if (address_.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(address_);
    showSnackBar(this, translate(QStringLiteral("backup_domain_copied")));
}

} // namespace tesk
