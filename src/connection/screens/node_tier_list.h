#pragma once

#include "connection/node.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tesk {

class MaterialIconView;
class NodesModel;
class RegionFlag;
class UserModel;

// One tappable line of a tier list: a flag, a title and, while selected, a check mark. A
// region row stands for a region; an admin's node row for one node of it.
class NodeListRow : public QWidget {
    Q_OBJECT
public:
    NodeListRow(NodesModel* nodes, const QString& region, const QString& title, bool selected,
                std::optional<QColor> titleColour = std::nullopt, QWidget* parent = nullptr);

    const QString& region() const { return region_; }
    QString title() const;
    bool isSelected() const { return selected_; }
    QLabel* titleLabel() const { return title_; }
    RegionFlag* flag() const { return flag_; }
    // The node of a node row; none for a region row.
    std::optional<Node> node;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateColours();

    QString region_;
    bool selected_;
    std::optional<QColor> titleColour_;
    RegionFlag* flag_ = nullptr;
    QLabel* title_ = nullptr;
    MaterialIconView* mark_ = nullptr;
};

// A row that opens and closes the rows under it: a country's regions, or an admin's nodes.
class ExpandableGroup : public QWidget {
    Q_OBJECT
public:
    ExpandableGroup(NodesModel* nodes, const QString& flagRegion, const QString& title,
                    bool expanded, QWidget* parent = nullptr);

    QString title() const;
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QWidget* header() const { return header_; }
    void addChild(QWidget* child);
    const QList<QWidget*>& childViews() const { return children_; }

signals:
    void toggled(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool expanded_;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    MaterialIconView* chevron_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QList<QWidget*> children_;
};

// The regions of one tier: grouped by country in the service's order, one row per region that
// has enabled nodes, a group for a country of several; admins also see every node, grouped per
// country and region, disabled ones included. Tapping a region or a node starts the automatic
// selection over it. Rebuilt by its screen whenever the nodes, the user or the language change.
class NodeTierList : public QScrollArea {
    Q_OBJECT
public:
    // `screen` is the screen the automatic selection leaves once it selected.
    NodeTierList(const QString& tier, NodesModel* nodes, UserModel* users, QWidget* screen,
                 QWidget* parent = nullptr);

    const QString& tier() const { return tier_; }
    void setTier(const QString& tier);
    void rebuild();

    // What the list shows now, top to bottom.
    QList<NodeListRow*> regionRows() const;
    QList<NodeListRow*> nodeRows() const;
    QList<ExpandableGroup*> countryGroups() const;
    QList<ExpandableGroup*> adminGroups() const;
    // The region codes in the order the list shows them.
    QStringList shownRegions() const;

private:
    QWidget* buildContent();
    NodeListRow* regionRow(const QString& region, QWidget* parent);
    NodeListRow* nodeRow(const QString& region, const Node& node, QWidget* parent);
    ExpandableGroup* group(const QString& key, const QString& flagRegion, const QString& title,
                           bool startsExpanded, const QString& objectName, QWidget* parent);
    void addAdminGroups(QVBoxLayout* layout, const QString& country, const QStringList& codes);
    QList<Node> nodesOf(const QString& region) const;
    bool selectedTier() const;
    // A region row passes no node: the region's enabled nodes are probed.
    void selectLater(const QString& region, std::optional<Node> node);
    void select(const QString& region, const QList<Node>& nodes);

    QString tier_;
    QPointer<NodesModel> nodes_;
    QPointer<UserModel> users_;
    QPointer<QWidget> screen_;
    // What the user opened or closed, kept across rebuilds.
    QHash<QString, bool> expandedByUser_;
};

} // namespace tesk
