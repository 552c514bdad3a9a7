#pragma once

#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "api/file_download.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;

namespace tesk {

class StyledButton;

// The ring of the update's progress with the percentage at its centre.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);
    // Percent, 0 to 100.
    void setProgress(double percent);
    double progress() const { return progress_; }
    QString text() const;
    QSize sizeHint() const override { return {125, 125}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0;
};

// How long the dialog waits before it also offers the download from the web page.
inline constexpr std::chrono::milliseconds kWebDownloadOfferDelay{30000};

// The installer update: downloads the installer (https only) into a fresh temporary folder with
// a progress ring, checks its executable header and its publisher's signature, starts it
// silently and ends the client. Any failure shows its error line, lets the user dismiss the
// dialog and opens the update's web page once; after 30 seconds, or at a failure, a button
// offers that page too. Closing the dialog ends the download under way and removes its folder.
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    UpdateDialog(QString title, QString link, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    // The error key of a failure ("update_ota_error", "update_ota_download_error",
    // "update_ota_install_error"); none while none happened.
    std::optional<QString> errorKey() const { return errorKey_; }
    bool dismissible() const { return dismissible_; }
    bool offerTimerActive() const { return offerTimer_.isActive(); }
    bool finished() const { return finished_; }
    ProgressRing* ring() const { return ring_; }
    QLabel* errorLine() const { return error_; }
    StyledButton* dismissButton() const { return dismiss_; }
    StyledButton* webDownloadButton() const { return webDownload_; }
    QString link() const { return link_; }
    // The folder the installer is downloaded into; "" before the download starts.
    QString downloadFolder() const;

    // Starts the update (the dialog does so after its first frame).
    void start();

    // The wait before the web download is offered too; tests shorten it.
    static std::chrono::milliseconds& offerDelay();

signals:
    // The update ended: started the installer, or failed with an error line.
    void updateFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> downloadAndInstallUpdate();
    void fail(const QString& errorKey);
    // Shows what the state says, and opens the web page once after a failure.
    void rebuild();
    void retranslate();

    QString title_;
    QString link_;
    std::optional<QString> errorKey_;
    bool dismissible_ = false;
    // Unset until a failure; true until the web page was opened once.
    std::optional<bool> openLinkPending_;
    bool started_ = false;
    bool finished_ = false;
    QTimer offerTimer_;
    std::unique_ptr<QTemporaryDir> folder_;
    DownloadStop downloadStop_;
    QLabel* titleLabel_ = nullptr;
    ProgressRing* ring_ = nullptr;
    QLabel* error_ = nullptr;
    StyledButton* dismiss_ = nullptr;
    QWidget* gap_ = nullptr;
    StyledButton* webDownload_ = nullptr;
};

// The installer steps on their own: the file exists, starts with the executable header "MZ",
// carries a trusted signature, and was started. Throws with the reason.
void runInstaller(const QString& path);

} // namespace tesk
