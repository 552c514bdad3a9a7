/*
 * Turns typed text into an address and hands it to the link opener, from the Return key or the
 * search button alike. The frame's look depends on the brand and on keyboard focus, so applyLook()
 * runs at construction, on a brand change and whenever the field gains or loses focus. An
 * application-wide event filter drops that focus on presses elsewhere in the window.
 */
#include "connection/screens/web_search_box.h"

#include "connection/web_search.h"
#include "core/async.h"
#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/link_opening.h"
#include "ui/painters.h"
#include "ui/retranslation.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>

namespace tesk {
namespace {

const QColor kProductFocusBorder = QColor::fromRgba(0xFF0EBA6C);

} // namespace

WebSearchBox::WebSearchBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webSearchBox"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 0, 20, 0);

    surface_ = new QWidget;
    surface_->setObjectName(QStringLiteral("webSearchSurface"));
    surface_->setAttribute(Qt::WA_StyledBackground);
    auto* shadow = new QGraphicsDropShadowEffect(surface_);
    shadow->setBlurRadius(3);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 0x40));
    surface_->setGraphicsEffect(shadow);
    outer->addWidget(surface_);

    auto* row = new QHBoxLayout(surface_);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(12);
    auto* mark = new SearchEngineMark;
    mark->setFixedSize(24, 24);
    row->addWidget(mark);

    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("webSearchField"));
    field_->setFrame(false);
    field_->setMinimumHeight(44);
    showTranslated(field_, [field = field_] {
        field->setPlaceholderText(
            translateFirst({QStringLiteral("web_search_label"), QStringLiteral("search_label")}));
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { openWebSearch(field_->text()); });
    row->addWidget(field_, 1);

    searchButton_ = new IconButton(icons::kSearch, 30, Qt::black);
    searchButton_->setObjectName(QStringLiteral("webSearchButton"));
    connect(searchButton_, &IconButton::clicked, this, [this] { openWebSearch(field_->text()); });
    row->addWidget(searchButton_);

    field_->installEventFilter(this);
    // A press anywhere outside the field takes the keyboard focus from it.
    qApp->installEventFilter(this);
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, &WebSearchBox::applyLook);
    applyLook();
}

// The opening is detached, so opened() tells that the address was handed over, not that opening it
// has finished.
void WebSearchBox::openWebSearch(const QString& text) {
    const QString address = webSearchTarget(text);
    detach(openLinkOrRoute(address));
    emit opened(address);
}

void WebSearchBox::applyLook() {
    const bool second = currentBrandTheme().isSecondBrand();
    const int radius = second ? 8 : 30;
    QString border = QStringLiteral("1px solid black");
    // In focus the second brand's border turns transparent rather than going away, which keeps its
    // 1px and so the size of the content.
    if (field_->hasFocus())
        border = second ? QStringLiteral("1px solid transparent")
                        : QStringLiteral("1px solid ") + kProductFocusBorder.name();
    // The name selector limits the frame to the surface; a bare rule would reach its child widgets
    // too.
    surface_->setStyleSheet(QStringLiteral("#webSearchSurface { background: white; border: %1; "
                                           "border-radius: %2px; }")
                                .arg(border)
                                .arg(radius));
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: black; font-size: 16px; }"));
}

bool WebSearchBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        applyLook();
    // As the filter sits on the application, it sees presses for all widgets. Focus stays for
    // presses on the field, on widgets inside the surface such as the search button, and in other
    // windows such as a popup. clearFocus() causes a FocusOut, which brings applyLook() in turn.
    // The press still reaches its target.
    if (event->type() == QEvent::MouseButtonPress && field_->hasFocus()) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target != field_ && !surface_->isAncestorOf(target) &&
            target->window() == window())
            field_->clearFocus();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tesk
