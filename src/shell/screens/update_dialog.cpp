/*
 * Draws the update dialog and carries its update from download to started installer. The
 * constructor builds the widgets, starts the offer timer and queues start(), which launches the
 * download coroutine once. A failure goes through fail(), which records the state that rebuild()
 * turns into visible widgets and a single opening of the web page. The coroutine can outlive the
 * dialog, so it holds a guarded pointer and its own copy of the stop handle.
 */
#include "shell/screens/update_dialog.h"

#include "api/file_download.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/update_info.h"
#include "platform/installer.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/link_opening.h"
#include "ui/painters.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <stdexcept>

namespace tesk {
namespace {

constexpr QRgb kCardColour = 0xFFBDBDBD;
constexpr QRgb kSecondBrandRing = 0xFFF8B500;
constexpr QRgb kProductRing = 0xFF0EBA6C;
constexpr int kRingStroke = 8;

// How long the dialog waits before it offers the download from the web site as well.
struct UpdateOfferTiming {
    std::chrono::milliseconds delay = kWebDownloadOfferDelay;
};

QFont boldFont(int pixelSize) {
    QFont font = QWidget().font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

StyledButton* makeButton(const ButtonStyle& base, QWidget* parent) {
    ButtonStyle style = base;
    style.fontPixelSize = 20;
    style.boldLabel = true;
    return new StyledButton(QString(), style, parent);
}

// Takes the link by value: the dialog detaches this coroutine, which may still run after the
// dialog and its link_ are gone.
QCoro::Task<> openUpdateLink(QString link) {
    OpenLinkOptions options;
    options.eventName = QStringLiteral("launch_url_update");
    co_await openLinkOrRoute(std::move(link), std::move(options));
}

} // namespace

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(125, 125);
}

void ProgressRing::setProgress(double percent) {
    // Receiving 120 bytes of an announced 100 would give 120 percent, which is held at 100.
    progress_ = std::clamp(percent, 0.0, 100.0);
    update();
}

QString ProgressRing::text() const {
    // Cuts off the fraction, so 99.9 reads 99% and 100% appears only for a full ring.
    return QString::number(int(progress_)) + u'%';
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the ring is inset by half its stroke, 4 pixels on each
    // side; otherwise its outer half would be clipped.
    const QRectF area = QRectF(rect()).adjusted(kRingStroke / 2.0, kRingStroke / 2.0,
                                                -kRingStroke / 2.0, -kRingStroke / 2.0);
    painter.setPen(QPen(Qt::white, kRingStroke));
    painter.drawEllipse(area);
    const QColor ring(currentBrandTheme().isSecondBrand() ? kSecondBrandRing : kProductRing);
    // A flat cap adds no length, so the arc ends at its true angle: at 25 percent the span is
    // -1440, a quarter turn.
    painter.setPen(QPen(ring, kRingStroke, Qt::SolidLine, Qt::FlatCap));
    // From the top, clockwise; Qt counts sixteenths of a degree, counter-clockwise.
    painter.drawArc(area, 90 * 16, -int(progress_ / 100.0 * 360 * 16));
    painter.setPen(Qt::black);
    painter.setFont(boldFont(15));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

UpdateDialog::UpdateDialog(QString title, QString link, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), link_(std::move(link)) {
    setObjectName(QStringLiteral("updateDialog"));
    const BrandTheme& brand = currentBrandTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);

    titleLabel_ = new QLabel(title_, this);
    titleLabel_->setObjectName(QStringLiteral("updateTitle"));
    titleLabel_->setFont(boldFont(26));
    titleLabel_->setAlignment(Qt::AlignHCenter);
    titleLabel_->setWordWrap(true);
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, brand.accent());
    titleLabel_->setPalette(palette);
    layout->addWidget(titleLabel_);
    layout->addSpacing(30);

    ring_ = new ProgressRing(this);
    ring_->setObjectName(QStringLiteral("updateProgress"));
    layout->addWidget(ring_, 0, Qt::AlignHCenter);
    layout->addSpacing(15);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("updateError"));
    error_->setFont(boldFont(16));
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::black);
    error_->setPalette(errorPalette);
    error_->setAlignment(Qt::AlignHCenter);
    error_->setWordWrap(true);
    layout->addWidget(error_);

    dismiss_ = makeButton(textButtonStyle(brand), this);
    dismiss_->setObjectName(QStringLiteral("updateDismiss"));
    connect(dismiss_, &StyledButton::clicked, this, [this] { closeDialogOf(this, true); });
    layout->addWidget(dismiss_, 0, Qt::AlignHCenter);

    gap_ = new QWidget(this);
    gap_->setFixedHeight(15);
    layout->addWidget(gap_);

    webDownload_ = makeButton(primaryButtonStyle(brand), this);
    webDownload_->setObjectName(QStringLiteral("updateWebDownload"));
    connect(webDownload_, &StyledButton::clicked, this, [this] { detach(openUpdateLink(link_)); });
    layout->addWidget(webDownload_);

    offerTimer_.setSingleShot(true);
    connect(&offerTimer_, &QTimer::timeout, this, [this] { rebuild(); });
    // Must run before rebuild() below, which hides the web button only while this timer is active.
    offerTimer_.start(offerDelay());

    retranslate();
    rebuild();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { start(); });
}

UpdateDialog::~UpdateDialog() {
    // A closed dialog's download is of no use: its connection closes and its folder goes (the
    // file is closed first, so the folder can go everywhere). A started installer keeps both.
    downloadStop_.stop();
    folder_.reset();
}

QString UpdateDialog::downloadFolder() const {
    return folder_ ? folder_->path() : QString();
}

// Returns a reference into the registry's shared instance. The constructor reads it once, so
// assigning to it changes the wait of dialogs created afterwards.
std::chrono::milliseconds& UpdateDialog::offerDelay() {
    return registry().instance<UpdateOfferTiming>().delay;
}

void UpdateDialog::start() {
    // The call queued by the constructor may follow an explicit one; a second download would
    // replace the folder in use.
    if (started_)
        return;
    started_ = true;
    detach(downloadAndInstallUpdate());
}

void UpdateDialog::retranslate() {
    dismiss_->setText(translate(QStringLiteral("popup_dismiss")));
    webDownload_->setText(translate(QStringLiteral("web_download")));
    if (errorKey_)
        error_->setText(translate(*errorKey_));
}

void UpdateDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void UpdateDialog::rebuild() {
    // The first test asks whether a failure set the value, the second whether the link is still to
    // be opened. It is cleared before the opening, so later rebuilds do not open the page again.
    if (openLinkPending_ && *openLinkPending_) {
        openLinkPending_ = false;
        detach(openUpdateLink(link_));
    }
    error_->setVisible(bool(errorKey_));
    if (errorKey_)
        error_->setText(translate(*errorKey_));
    dismiss_->setVisible(dismissible_);
    // The gap only separates two visible buttons. A single-shot timer is already inactive when its
    // timeout arrives, so the rebuild it triggers shows the web button.
    gap_->setVisible(dismissible_ && !offerTimer_.isActive());
    webDownload_->setVisible(!offerTimer_.isActive());
    if (layout())
        layout()->activate();
    if (parentWidget())
        updateGeometry();
}

void UpdateDialog::fail(const QString& errorKey) {
    // Stopping the timer makes the web button appear with the error instead of after the remaining
    // wait.
    offerTimer_.stop();
    errorKey_ = errorKey;
    dismissible_ = true;
    // Tests for a value, not for true: once the link was opened the value is false and stays so,
    // which keeps a later failure from opening it again.
    if (!openLinkPending_)
        openLinkPending_ = true;
    finished_ = true;
    rebuild();
    emit updateFinished();
}

QCoro::Task<> UpdateDialog::downloadAndInstallUpdate() {
    QPointer<UpdateDialog> self(this);
    // A folder of our own: nothing another program placed there can be run in the installer's
    // place.
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) {
        logDebug(QStringLiteral("update: no temporary folder: ") + folder_->errorString());
        fail(QStringLiteral("update_ota_error"));
        co_return;
    }
    const QString path = folder_->filePath(QLatin1String(kInstallerFileName));

    const auto progress = [self](qint64 received, qint64 total) {
        // A total of zero or less gives no percentage, so the ring keeps its last value. Otherwise
        // 30 of 120 bytes give 25.
        if (!self || total <= 0)
            return;
        self->ring_->setProgress(double(received) / double(total) * 100.0);
    };
    // Closing the dialog stops the download from the destructor, which this must not touch.
    const DownloadStop stop = downloadStop_;
    try {
        co_await downloadToFile(QUrl(link_), path, progress, kDownloadStallLimit, stop);
    } catch (...) {
        // A stopped download means the dialog closed: nothing is logged and no member is touched.
        if (stop.stopped())
            co_return;
        logDebug(QStringLiteral("Failed to download installer: ") +
                 describeError(std::current_exception()));
        if (self)
            self->fail(QStringLiteral("update_ota_download_error"));
        co_return;
    }
    // The dialog may have gone while the download finished. Nothing below suspends, so this one
    // check covers the member accesses that follow.
    if (!self)
        co_return;

    try {
        runInstaller(path);
    } catch (...) {
        logDebug(QStringLiteral("Failed to install application: ") +
                 describeError(std::current_exception()));
        fail(QStringLiteral("update_ota_install_error"));
        co_return;
    }
    // The installer runs from the folder: it stays.
    folder_->setAutoRemove(false);
    finished_ = true;
    emit updateFinished();
    // Only asks the event loop to end, so this coroutine still returns normally.
    QCoreApplication::exit(0);
}

void UpdateDialog::paintEvent(QPaintEvent*) {
    paintRoundedCard(this, QColor::fromRgba(kCardColour));
}

// Each failed step throws, so startInstaller() is reached only when the earlier checks passed. The
// dialog logs the reason and shows its own general error line instead.
void runInstaller(const QString& path) {
    if (path.isEmpty())
        throw std::runtime_error("Installer path cannot be empty.");
    QFile file(path);
    if (!file.exists())
        throw std::runtime_error("The specified installer file does not exist.");
    // A file shorter than two bytes yields fewer and fails the comparison as well.
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != QByteArrayLiteral("MZ"))
        throw std::runtime_error("The specified file is not a valid .exe installer.");
    file.close();
    const platform::InstallerCheck check = platform::verifyInstallerSignature(path);
    if (!check.trusted)
        throw std::runtime_error(check.reason.toStdString());
    if (!platform::startInstaller(path, {QStringLiteral("/SILENT")}))
        throw std::runtime_error("The installer did not start.");
}

} // namespace tesk
