#pragma once

#include "ui/page_scaffold.h"

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QList>

#include <functional>

namespace tesk {

// A button of the menu screens: it shows its ink while the pointer is over it, while it is
// pressed and while it has the keyboard focus.
class MenuButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    bool showsInk() const { return isEnabled() && (hovered_ || isDown() || hasFocus()); }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// The theme's ink over a pressed or hovered menu button.
QColor menuInk();
// A menu button's colour greyed, for a button that does nothing.
QColor disabledMenuColour(QColor colour);

// Fills `page` with its scaffold, builds its content with `rebuild` and builds it again whenever
// what the menu screens show changes: the user, the language and the menus themselves.
PageScaffold* setUpMenuScreen(QWidget* page, PageScaffoldFields fields,
                              std::function<void()> rebuild);

// The widgets of `layout` that are a `View`, in order.
template <typename View> QList<View*> viewsOf(const QLayout* layout) {
    QList<View*> views;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* view = qobject_cast<View*>(layout->itemAt(i)->widget()))
            views.push_back(view);
    }
    return views;
}

} // namespace tesk
