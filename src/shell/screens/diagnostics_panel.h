#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace tesk {

class TileButton;
class TileController;

// How often the panel repaints while a host test is under way.
inline constexpr std::chrono::milliseconds kDiagnosticsRefreshInterval{3000};

// The administrators' panel of the about screen: the client's identity facts, the clipboard
// attribution and the device facts; a custom API host and app identity word to apply; the host
// test results and every host and backup-page list, each entry with a copy and a test action;
// and the reading of any backup-domain page.
class DiagnosticsPanel : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsPanel(QWidget* parent = nullptr);
    ~DiagnosticsPanel() override;

    QLineEdit* hostField() const { return hostField_; }
    QLineEdit* appField() const { return appField_; }
    QLineEdit* pageField() const { return pageField_; }
    TileButton* changeButton() const { return changeButton_; }
    TileButton* needleButton() const { return needleButton_; }
    bool busy() const { return busy_; }
    bool refreshing() const;

    // Pings the typed host and, when it answers with "mark", makes it the custom host and switches
    // to the typed app word; with no host, finds a host by discovery. Nothing while busy.
    void applyCustomHost();
    // Reads the backup-domain page `page` (the page field's when none) and lists its hosts.
    void runNeedleTest(std::optional<QString> page = std::nullopt);
    // Builds the facts and lists again from the state now.
    void repaint();

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> applyCustomHostTask(QPointer<DiagnosticsPanel> self);
    static QCoro::Task<> switchAppIdentity(QPointer<DiagnosticsPanel> self);
    static QCoro::Task<> needleTestTask(QPointer<DiagnosticsPanel> self, QString target,
                                        bool fromField);
    static QCoro::Task<> loadCoreFacts(QPointer<DiagnosticsPanel> self);

    void startAutoRefresh();
    void showProgress(TileController* controller);
    void hideProgress(TileController* controller);
    void buildFacts(QVBoxLayout* layout);
    void buildLists(QVBoxLayout* layout);
    void addHostRows(QVBoxLayout* layout, const QStringList& hosts, std::optional<QColor> colour,
                     bool pageTest);
    QWidget* buildHostRow(const QString& address, std::optional<QColor> colour, bool pageTest);
    void pingRow(const QString& address);

    QWidget* facts_ = nullptr;
    QWidget* lists_ = nullptr;
    QLineEdit* hostField_ = nullptr;
    QLineEdit* appField_ = nullptr;
    QLineEdit* pageField_ = nullptr;
    TileButton* changeButton_ = nullptr;
    TileButton* needleButton_ = nullptr;
    TileController* changeController_ = nullptr;
    TileController* pageController_ = nullptr;
    std::optional<QString> coreVersion_;
    std::optional<QString> coreDeviceId_;
    bool busy_ = false;
    QSet<QString> busyPages_;
    QTimer* refreshTimer_ = nullptr;
};

// Whether the diagnostics panel accepts `word` as the app identity word: letters, digits, "_" and
// "-" only (an empty word stands for the default one). The word names the secure store and goes
// into every request, so nothing else gets that far.
bool isAcceptableAppWord(const QString& word);

} // namespace tesk
