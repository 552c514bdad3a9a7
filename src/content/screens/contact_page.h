#pragma once

#include "content/menu_entry.h"
#include "content/screens/menu_screen_parts.h"

#include <QColor>
#include <QList>

class QLabel;

namespace tesk {

class FlowLayout;
class PageScaffold;

// The round (or, for the second brand, rounded-square) icon button of a contact tile.
class ContactTileButton : public MenuButton {
    Q_OBJECT
public:
    ContactTileButton(std::optional<char32_t> icon, QColor colour, QWidget* parent = nullptr);

    std::optional<char32_t> icon() const { return icon_; }
    QColor colour() const { return colour_; }
    QSize sizeHint() const override { return {75, 75}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<char32_t> icon_;
    QColor colour_;
};

// One entry of the contact menu: its button over its title; the button opens the entry's route
// on top of the contact screen.
class ContactTile : public QWidget {
    Q_OBJECT
public:
    ContactTile(const MenuEntry& entry, int contentWidth, QWidget* parent = nullptr);

    const QString& route() const { return route_; }
    ContactTileButton* button() const { return button_; }
    QLabel* titleLabel() const { return title_; }

private:
    QString route_;
    ContactTileButton* button_ = nullptr;
    QLabel* title_ = nullptr;
};

// The contact screen (route "contact"): the contact menu as a wrapping grid of icon tiles.
class ContactPage : public QWidget {
    Q_OBJECT
public:
    explicit ContactPage(QWidget* parent = nullptr);

    QList<ContactTile*> tiles() const;
    FlowLayout* flow() const { return flow_; }
    PageScaffold* scaffold() const { return scaffold_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    PageScaffold* scaffold_ = nullptr;
    QWidget* grid_ = nullptr;
    FlowLayout* flow_ = nullptr;
    bool tourShown_ = false;
};

} // namespace tesk
