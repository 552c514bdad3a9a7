#pragma once

// Qt first: moc skips the classes of a file that reads a coroutine header before any of Qt's.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "account/access_facts.h"
#include "ui/async_asset_image.h"

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tesk {

class NodesModel;
class StyledButton;
class UserModel;

// Who the location card works with; an empty field takes the app's own.
struct HomeLocationCardParts {
    QPointer<NodesModel> nodes; // the registered nodes model
    QPointer<UserModel> users;  // userModelOf()
    // The user's accesses as the card starts (enabled ones, then disabled ones); none: read
    // once from the registered store's access model.
    std::optional<QList<AccessFacts>> firstAccesses;
};

// The home screen's wide button under the connect button: the selected region's flag, name and
// tier, opening the nodes screen; on a new user's first run it picks a free region itself.
class HomeLocationCard : public QWidget {
    Q_OBJECT
public:
    explicit HomeLocationCard(HomeLocationCardParts parts = {}, QWidget* parent = nullptr);
    ~HomeLocationCard() override;

    StyledButton* button() const { return button_; }
    // Set while the card's own first-run pick runs.
    bool isSelecting() const { return selecting_.value_or(false); }
    // The texts the button shows now, top to bottom.
    QStringList shownTexts() const;
    // "flag", "progress" or "icon": what the left circle shows.
    QString leadingKind() const;
    // The admin's line about the selected node; null when not shown.
    QWidget* adminNodeRow() const { return adminRow_; }

    // Shows everything again from the models (what their change notifications run).
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cleanUpSignupSelection();
    void startFirstRunPick();
    void openNodes();
    QWidget* buildContent(bool focused);
    QWidget* buildLeading(bool focused, bool selecting, QWidget* parent);
    QWidget* buildTierRow(const QString& type, bool focused, QWidget* parent);
    QWidget* buildTrailing(bool hasRegion, QWidget* parent);
    void rebuildAdminRow();
    AssetPathFuture badgeFuture(const QString& type);

    HomeLocationCardParts parts_;
    QList<AccessFacts> firstAccesses_;
    std::optional<bool> selecting_;
    bool cleanUpPending_ = false;
    QVBoxLayout* layout_ = nullptr;
    QWidget* adminRow_ = nullptr;
    StyledButton* button_ = nullptr;
    QWidget* content_ = nullptr;
    std::optional<AssetPathFuture> regularBadge_;
    std::optional<AssetPathFuture> vipBadge_;
    std::optional<AssetPathFuture> freeBadge_;
};

} // namespace tesk
