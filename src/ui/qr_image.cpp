/*
 * Turns text into a QR matrix, paints it, and saves a widget's picture of it as a PNG. Saving
 * renders the area, picks a folder, writes the file and only then looks at whether the calling
 * view is still there to report to. Failures travel as empty optionals, an empty folder or the
 * written file's error, and the user sees them as one message, cut to the snack bar's lines.
 */
#include "ui/qr_image.h"

#include "core/async.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "platform/private_folders.h"
#include "platform/unique_file.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/navigation.h"
#include "ui/snack_bar.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStandardPaths>
#include <QTextLayout>

#include <qrencode.h>

#include <memory>

namespace tesk {
namespace {

// Light modules left free on each side of the code, so a code of 21 modules takes up 25.
constexpr int kQuietModules = 2;
constexpr auto kSnackBarDuration = std::chrono::seconds(4);
constexpr int kSnackBarLines = 4;
// The snack bar's text: 12 from each window edge and 16 of padding on each side.
constexpr int kSnackBarTextInset = 2 * 12 + 2 * 16;

// A save's outcome at the bottom of the window, cut to what the snack bar shows.
void showSaveMessage(const QString& text) {
    // The text is measured at the width the snack bar leaves: without a window, 420 - 56 = 364.
    // The floor of 80 keeps the width positive in a very narrow window.
    QWidget* root = navigatorContext();
    QFont font = root ? root->font() : QFont();
    font.setPixelSize(14);
    const int width = qMax(80, (root ? root->width() : 420) - kSnackBarTextInset);
    showSnackBar(root, elideToLines(text, font, width, kSnackBarLines), kSnackBarDuration);
}

} // namespace

std::optional<QrMatrix> encodeQrCode(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest code that fits, at error correction level M.
    // It returns null when the text is too long, and its result must be released with QRcode_free.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QrMatrix matrix;
    matrix.width = code->width;
    matrix.dark.resize(size_t(code->width) * size_t(code->width));
    // Only the lowest bit of each byte tells dark from light; the others describe the module's
    // role and must be masked off.
    for (size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeView::QrCodeView(QrMatrix matrix, int side, QWidget* parent)
    : QWidget(parent), matrix_(std::move(matrix)) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(side, side);
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int modules = matrix_.width + 2 * kQuietModules;
    const int side = qMin(width(), height());
    // With less than one pixel per module the view stays plain white.
    if (matrix_.width <= 0 || side < modules)
        return;
    // Whole pixels keep the modules equal in size, and the remainder widens the border. A side of
    // 210 with 21 modules gives 210 / 25 = 8 pixels per module and an origin of (210 - 168) / 2 =
    // 21, more than the 16 the quiet zone needs.
    const int module = side / modules;
    const int origin = (side - module * matrix_.width) / 2;
    for (int y = 0; y < matrix_.width; ++y) {
        for (int x = 0; x < matrix_.width; ++x) {
            if (matrix_.isDark(x, y))
                painter.fillRect(origin + x * module, origin + y * module, module, module,
                                 Qt::black);
        }
    }
}

std::optional<QByteArray> captureQrPng(QWidget* area) {
    // A hidden or empty area gives no picture, so the capture has to come before the dialog is
    // closed.
    if (!area || !area->isVisible() || area->size().isEmpty())
        return std::nullopt;
    QImage image(area->size(), QImage::Format_ARGB32);
    // One image pixel per logical pixel, so the file's size does not depend on the screen's
    // scaling.
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    area->render(&image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

QString qrImageFolder() {
    // Downloads are preferred to pictures, and only a folder that already exists is taken here.
    for (const auto location :
         {QStandardPaths::DownloadLocation, QStandardPaths::PicturesLocation}) {
        QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    // A fresh account may have neither yet: make the downloads folder, as a browser would, for
    // its owner alone like every folder the client makes.
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (platform::makePrivateFolders(downloads))
        return downloads;
    return {};
}

// The widgets are held as QPointers because either may be gone by the time this runs; both are
// checked before use.
QCoro::Task<> saveQrImage(QPointer<QWidget> context, QPointer<QWidget> area, QString fileName,
                          QrSaveOptions options) {
    const std::optional<QByteArray> png = captureQrPng(area.data());
    QString folder = qrImageFolder();
    platform::WrittenFile written;
    if (!png)
        written.error = QStringLiteral("the QR code could not be drawn");
    else
        written = platform::writeUniqueFile(folder, fileName, *png);
    if (!written.written())
        logDebug(QStringLiteral("QR picture not saved: ") + written.error);

    // The file is already written or refused at this point; without its view only the message is
    // dropped.
    if (!context || !isMounted(context))
        co_return;
    if (!written.written()) {
        // The dialog stays, so the user can try again once the folder takes files.
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        showSaveMessage(translate(options.failedKey, std::nullopt,
                                  {{QStringLiteral("folder"), QDir::toNativeSeparators(folder)}}));
        co_return;
    }
    // Closing first does not lose the message, as showSaveMessage uses the navigator's widget and
    // not the dialog's.
    if (options.closesDialog)
        closeDialogOf(context);
    // The message names the file: a clash or the fallback folder may have changed either part.
    showSaveMessage(translate(options.savedKey, std::nullopt,
                              {{QStringLiteral("file"), QDir::toNativeSeparators(written.path)}}));
    // The save's analytics event: analytics keep nothing on this platform.
}

QString elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (text.isEmpty() || maxLines <= 0 || width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, since it decides where the line
        // breaks.
        line.setLineWidth(width);
        // A line beyond the limit proves that the text does not fit; with 4 lines allowed, the
        // fifth sets `cut` and is not kept.
        if (lines.size() == maxLines) {
            cut = true;
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (!cut)
        return text;
    const QFontMetrics metrics(font);
    QString last = lines.takeLast().trimmed() + QStringLiteral("…");
    // Make room for the ellipsis on the last line.
    while (last.size() > 1 && metrics.horizontalAdvance(last) > width)
        last.remove(last.size() - 2, 1);
    lines.push_back(last);
    // The pieces keep their own trailing spaces, so they are joined without a separator, and the
    // view that shows the text wraps it again.
    return lines.join(QString());
}

} // namespace tesk
