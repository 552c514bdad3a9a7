#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace tesk {

// The modules of a QR code, row by row; true is dark.
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool isDark(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};

// The QR code of `text` (error correction M); none when it cannot be encoded (empty, too long).
std::optional<QrMatrix> encodeQrCode(const QString& text);

// Draws a QR code black on white, as large as whole modules allow inside its square, with a
// quiet zone of white around it.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    QrCodeView(QrMatrix matrix, int side, QWidget* parent = nullptr);
    const QrMatrix& matrix() const { return matrix_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrMatrix matrix_;
};

// The area rendered at pixel ratio 1 as PNG bytes; none when the area is not shown or has no
// size.
std::optional<QByteArray> captureQrPng(QWidget* area);

// Where QR pictures are saved: the user's downloads folder, else the pictures folder; when
// neither is there the downloads folder is made. "" when there is no such folder at all.
QString qrImageFolder();

// How a save tells its outcome: the snack bar texts as translation keys ("{{file}}" in the
// first is the path written, "{{folder}}" in the second the folder that could not take the
// picture), and whether the dialog holding the button closes once the picture is saved.
struct QrSaveOptions {
    QString savedKey;
    QString failedKey;
    bool closesDialog = true;
};

// Captures `area` and writes it into qrImageFolder() as a new file, `fileName` or, when that
// name is taken, the next free "name (2).png" (platform::writeUniqueFile). Then, while `context`
// is still on screen, closes the dialog that holds it (when the options say so) and names the
// path written for 4 seconds; a picture that could not be saved is told instead, and the dialog
// stays. Never throws.
QCoro::Task<> saveQrImage(QPointer<QWidget> context, QPointer<QWidget> area, QString fileName,
                          QrSaveOptions options);

// `text` cut to at most `maxLines` lines of `width` pixels in `font`, the last one ending in an
// ellipsis when anything was cut.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace tesk
