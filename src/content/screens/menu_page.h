#pragma once

#include "content/menu_entry.h"
#include "content/screens/menu_screen_parts.h"
#include "ui/async_asset_image.h"

#include <QColor>
#include <QList>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tesk {

class ArrowScrollView;
class MaterialIconView;
class PageScaffold;

// One row of the side menu: the entry's icon and title in its colour; a tap opens its route in
// place of the side menu. A row whose route cannot be opened is greyed and disabled: presses and
// keys do nothing and the focus passes it by.
class MenuRow : public MenuButton {
    Q_OBJECT
public:
    struct Look {
        std::optional<char32_t> icon;
        QString title;
        QColor colour;
        int iconSize = 24;
        int titleSize = 20;
        int verticalPadding = 6;
        bool opens = true;
    };
    MenuRow(QString route, Look look, QWidget* parent = nullptr);

    const QString& route() const { return route_; }
    const Look& look() const { return look_; }
    QLabel* titleLabel() const { return title_; }
    MaterialIconView* iconView() const { return iconView_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString route_;
    Look look_;
    QLabel* title_ = nullptr;
    MaterialIconView* iconView_ = nullptr;
};

// The side menu (route "menu"): the remote menu's regions, region by region with a gap between
// them, and a sign-in or sign-out row at the bottom. It follows the user, the language and the
// menus.
class MenuPage : public QWidget {
    Q_OBJECT
public:
    explicit MenuPage(QWidget* parent = nullptr);

    // The entry rows, top to bottom, without the sign-in row.
    QList<MenuRow*> entryRows() const;
    MenuRow* signInRow() const { return signIn_; }
    // The heights of the gaps between regions, top to bottom.
    QList<int> regionGaps() const;
    PageScaffold* scaffold() const { return scaffold_; }
    double scale() const { return scale_; }

private:
    void rebuild();
    MenuRow* addRow(QVBoxLayout* layout, const QString& route, MenuRow::Look look);
    void open(const QString& route);

    PageScaffold* scaffold_ = nullptr;
    ArrowScrollView* scroll_ = nullptr;
    QWidget* entries_ = nullptr;
    QWidget* lower_ = nullptr;
    MenuRow* signIn_ = nullptr;
    // Read once when the screen is created.
    double scale_ = 1;
    int rowPadding_ = 6;
    AssetPathFuture brandPicture_;
};

} // namespace tesk
