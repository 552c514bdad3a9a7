/*
 * Holds what the menu screens share: hover tracking for their buttons, the ink and greyed colours,
 * and the set-up that ties a page's rebuild to its sources.
 */
#include "content/screens/menu_screen_parts.h"

#include "account/user_model.h"
#include "content/remote_menus.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/retranslation.h"

#include <QVBoxLayout>

namespace tesk {

void MenuButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QColor menuInk() {
    const QColor ink = currentAppTheme().ink;
    // An unset or fully transparent theme ink would leave hover and focus invisible, so a
    // translucent black replaces it.
    return ink.isValid() && ink.alpha() > 0 ? ink : QColor::fromRgba(0x1F000000);
}

QColor disabledMenuColour(QColor colour) {
    // Scales the existing alpha: 0.5 becomes 0.19.
    colour.setAlphaF(colour.alphaF() * 0.38);
    return colour;
}

PageScaffold* setUpMenuScreen(QWidget* page, PageScaffoldFields fields,
                              std::function<void()> rebuild) {
    auto* scaffold = new PageScaffold(std::move(fields), page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    if (UserModel* users = userModelOf(page))
        QObject::connect(users, &UserModel::changed, page, rebuild);
    if (auto menus = remoteMenus())
        QObject::connect(menus.get(), &RemoteMenus::changed, page, rebuild);
    // The connections above took copies of the callback, so this last use may move it.
    showTranslated(page, std::move(rebuild));
    return scaffold;
}

} // namespace tesk
