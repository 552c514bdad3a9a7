/*
 * Builds a page from a set of fields: a bar, a thin line under it, an optional header and a body.
 * The constructor assembles these, then connects the host state and the body's scroll areas.
 * Scrolling reaches setScrolled, which fades the line's colour through an animation that stores
 * each step in lineColour_ and repaints the line. Showing the page or a layout request looks for
 * new scroll areas, and showing it also decides whether the back button is visible. A language
 * change rewrites the texts in place instead of building the bar again.
 */
#include "ui/page_scaffold.h"

#include "api/api_environment.h"
#include "core/asset_lookup.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/async_asset_image.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/host_state.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/wrapping_label.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tesk {
namespace {

constexpr int kBarHeight = 60;

const QString kTitleLogoTemplate = QStringLiteral("assets/images/alias/{{source}}/icon.png");
// Used by both the title and prefetchTitleLogo, so the two ask for the same size. The height is
// also the fixed height of the logo label.
constexpr QSize kTitleLogoBox(10000, 33);

QString titleLogoPath() {
    return brandAssetPath(kTitleLogoTemplate);
}

// Keeps no colour of its own: it asks the page at each paint, so the page changes the line by
// updating its colour and calling update(). The page is also its parent, which keeps page_ valid
// for the line's lifetime.
class UnderLine : public QWidget {
public:
    explicit UnderLine(PageScaffold* page) : QWidget(page), page_(page) {
        setObjectName(QStringLiteral("barUnderline"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), page_->underlineColour());
    }

private:
    PageScaffold* page_;
};

// The routed screen that holds `widget`, or null when it is in none.
QWidget* screenOf(const QWidget* widget) {
    Navigator* nav = navigator();
    if (!nav)
        return nullptr;
    for (QWidget* screen : nav->screens()) {
        // isAncestorOf leaves out the widget itself, so a page that is itself the routed screen
        // needs the first comparison.
        if (screen == widget || screen->isAncestorOf(widget))
            return screen;
    }
    return nullptr;
}

} // namespace

// The area comes back without a parent, so the caller has to place it in a widget or own it. Both
// the area and its viewport must stay unfilled for the page's background to show through.
QScrollArea* transparentPageScroll(const QString& extraStyleSheet) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") +
                          extraStyleSheet);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The body is still an empty scroll area without a parent; the PageScaffold built from these
// fields adopts it, and setScrollingColumn then supplies its content.
PageScaffoldFields scrollingPageFields(const QString& scrollName, std::optional<QString> titleKey) {
    PageScaffoldFields fields;
    QScrollArea* area = transparentPageScroll();
    area->setObjectName(scrollName);
    fields.pageBody = area;
    fields.titleKey = std::move(titleKey);
    return fields;
}

QColor scrolledUnderlineColour() {
    QColor colour = QColor::fromRgba(0xFF9E9E9E);
    // Alpha 128 of 255 makes the opaque grey about half transparent.
    colour.setAlpha(128);
    return colour;
}

void PageScaffold::setScrollingColumn(QWidget* column) {
    // Does nothing for a body that is not a QScrollArea; the column then stays with the caller.
    auto* area = qobject_cast<QScrollArea*>(fields_.pageBody);
    if (!area)
        return;
    column->setAttribute(Qt::WA_TranslucentBackground);
    // The area takes ownership of the column and deletes the one it held before.
    area->setWidget(column);
    // The area fills its widget's background; the page's own shows through instead.
    column->setAutoFillBackground(false);
    // The new column may contain scroll areas of its own, and those of a replaced column have to
    // leave the list.
    rescanScrollAreas();
}

PageScaffold::PageScaffold(PageScaffoldFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("pageScaffold"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A ready-made bar replaces buildBar entirely, so the back button, title and host buttons are
    // not created in that case. The later methods check those pointers for this reason.
    bar_ = fields_.appBar ? fields_.appBar : buildBar();
    bar_->setParent(this);
    layout->addWidget(bar_);

    line_ = new UnderLine(this);
    layout->addWidget(line_);
    // Created before rescanScrollAreas connects any scroll bar, because setScrolled uses the
    // animation without checking it.
    lineAnimation_ = new QVariantAnimation(this);
    lineAnimation_->setDuration(200);
    connect(lineAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        lineColour_ = value.value<QColor>();
        line_->update();
    });

    if (fields_.header)
        layout->addWidget(fields_.header);
    if (fields_.pageBody) {
        fields_.pageBody->setParent(this);
        layout->addWidget(fields_.pageBody, 1);
    } else {
        // Without a body the stretch takes up the spare height, which keeps the bar and header at
        // the top.
        layout->addStretch(1);
    }

    connect(&hostChoiceNotifier(), &HostChoiceNotifier::changed, this,
            &PageScaffold::refreshHostButtons);
    refreshHostButtons();
    rescanScrollAreas();
}

QWidget* PageScaffold::buildBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pageBar"));
    bar->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);

    const QColor iconColour = currentAppTheme().text;
    // A leading widget takes precedence over the back button. Its holder has a fixed width, 56
    // unless the fields set another, and centres the widget in it.
    if (fields_.leading) {
        auto* holder = new QWidget(bar);
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(fields_.leading, 0, Qt::AlignCenter);
        holder->setFixedWidth(fields_.leadingWidth.value_or(56));
        row->addWidget(holder);
    } else if (fields_.automaticallyImplyLeading) {
        backButton_ = new IconButton(icons::kArrowBack, 24, iconColour, bar);
        backButton_->setObjectName(QStringLiteral("pageBackButton"));
        backButton_->setInk(currentAppTheme().ink);
        backButton_->setToolTip(translate(QStringLiteral("back")));
        // Hidden until updateBackButton runs on show; during construction the page may not yet be
        // part of a screen or dialog.
        backButton_->hide();
        connect(backButton_, &IconButton::clicked, this, [this] {
            // Inside a dialog the back button closes that dialog; on a page it pops the page,
            // and only while that page is the one on top.
            if (closeDialogOf(this, std::nullopt))
                return;
            Navigator* nav = navigator();
            if (nav && nav->canPop() && !nav->screens().empty() &&
                screenOf(this) == nav->screens().back())
                nav->pop();
        });
        row->addWidget(backButton_);
    }

    // With the left margin of 4, the title starts at 4 + 56 + 4 = 64 after a leading widget of
    // default width, and at 4 + 16 = 20 when the bar has neither a leading widget nor a back
    // button.
    row->addSpacing(fields_.leading || backButton_ ? 4 : 16);
    title_ = buildTitle();
    title_->setParent(bar);
    row->addWidget(title_, 1, Qt::AlignVCenter);

    // Both host buttons are created whatever the current state; refreshHostButtons only shows or
    // hides them, so a change of state needs no new bar.
    hostFailedButton_ = new IconButton(icons::kWifiNoInternet, 24, failureRed(), bar);
    hostFailedButton_->setObjectName(QStringLiteral("hostFailedButton"));
    hostFailedButton_->setToolTip(translate(QStringLiteral("host_recheck_tooltip")));
    connect(hostFailedButton_, &IconButton::clicked, this, [] { runHostCheck(true); });
    row->addWidget(hostFailedButton_);

    hostUnknownButton_ = new IconButton(icons::kRemoveModerator, 24, iconColour, bar);
    hostUnknownButton_->setObjectName(QStringLiteral("hostUnknownButton"));
    hostUnknownButton_->setToolTip(translate(QStringLiteral("identity_reset_tooltip")));
    connect(hostUnknownButton_, &IconButton::clicked, this, [] { runHostCheck(false); });
    row->addWidget(hostUnknownButton_);

    // Null entries are skipped, so a caller may leave a gap for an action that does not apply.
    for (QWidget* action : fields_.actions) {
        if (action)
            row->addWidget(action, 0, Qt::AlignVCenter);
    }
    row->addSpacing(4);
    return bar;
}

QWidget* PageScaffold::buildTitle() {
    // The first source present wins: a ready view, then the translated key, then plain text, then
    // the logo. A key overwrites any text given with it.
    if (fields_.titleView)
        return fields_.titleView;
    if (fields_.titleKey)
        fields_.titleText = translate(*fields_.titleKey);
    if (fields_.titleText) {
        // Two lines fit the bar; a longer title ends in an ellipsis instead of widening the page.
        auto* label = new WrappingLabel(*fields_.titleText);
        label->setMaximumLines(2);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setObjectName(QStringLiteral("pageTitle"));
        QFont font = label->font();
        font.setPixelSize(20);
        font.setBold(true);
        label->setFont(font);
        const QColor primary = currentAppTheme().primary;
        label->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                                 .arg(primary.red())
                                 .arg(primary.green())
                                 .arg(primary.blue())
                                 .arg(primary.alpha()));
        return label;
    }
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("pageLogo"));
    const QString path = titleLogoPath();
    logo->setProperty("assetPath", path);
    // Loaded for the page's pixel ratio at the time the bar is built; prefetchTitleLogo takes a
    // ratio so that its request can match this one.
    const QPixmap pixmap = loadAssetPixmap(path, kTitleLogoBox, {}, devicePixelRatioF());
    logo->setPixmap(pixmap);
    logo->setFixedHeight(kTitleLogoBox.height());
    return logo;
}

void prefetchTitleLogo(qreal devicePixelRatio) {
    // The lookup itself fills the cache the title's path comes from.
    prefetchPicture(assetPixmapRequest(resolveAppIconAssetNow(kTitleLogoTemplate), kTitleLogoBox,
                                       {}, devicePixelRatio));
}

Background PageScaffold::background() const {
    // Built anew for each paint, so a changed brand theme shows at the next repaint without any
    // stored copy to refresh.
    return buildBackgroundDecoration(currentBrandTheme(), fields_.background);
}

void PageScaffold::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter, rect(), background());
}

QColor PageScaffold::underlineTarget() const {
    return scrolled_ ? scrolledUnderlineColour() : QColor(Qt::transparent);
}

void PageScaffold::setScrolled(bool scrolled) {
    // The scroll bar reports each step, but only crossing between the top and a scrolled position
    // may restart the fade.
    if (scrolled == scrolled_)
        return;
    scrolled_ = scrolled;
    lineAnimation_->stop();
    // Starts from the colour now shown, not from the opposite end, so turning back in the middle
    // of a fade causes no jump. scrolled_ is already updated at this point, since
    // underlineTarget() reads it.
    lineAnimation_->setStartValue(lineColour_);
    lineAnimation_->setEndValue(underlineTarget());
    lineAnimation_->start();
    update();
    emit scrolledChanged(scrolled_);
}

// Connects each scroll area of the body once, however often it is called. The areas share one
// scrolled flag, so the one that moved last decides the underline.
void PageScaffold::rescanScrollAreas() {
    if (!fields_.pageBody)
        return;
    const auto areas = fields_.pageBody->findChildren<QAbstractScrollArea*>();
    std::vector<QAbstractScrollArea*> candidates(areas.begin(), areas.end());
    // findChildren returns descendants only, so a body that is itself a scroll area is added by
    // hand.
    if (auto* own = qobject_cast<QAbstractScrollArea*>(fields_.pageBody))
        candidates.push_back(own);
    for (QAbstractScrollArea* area : candidates) {
        // An inner scaffold keeps its own scroll events.
        const QWidget* owner = area->parentWidget();
        while (owner && !qobject_cast<const PageScaffold*>(owner))
            owner = owner->parentWidget();
        // The nearest scaffold above the area owns it. An area inside a nested page stops the walk
        // at that page and is left to it.
        if (owner != this)
            continue;
        const bool known = std::any_of(tracked_.begin(), tracked_.end(),
                                       [area](const auto& tracked) { return tracked == area; });
        if (known)
            continue;
        tracked_.emplace_back(area);
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this](int value) { setScrolled(value > 0); });
    }
    // A destroyed area leaves a null QPointer behind. It cannot match a later area at the same
    // address in the check above, so it can be dropped last.
    std::erase_if(tracked_, [](const auto& tracked) { return tracked.isNull(); });
}

void PageScaffold::refreshHostButtons() {
    const HostRecoveryState state = hostRecoveryState();
    if (hostFailedButton_)
        hostFailedButton_->setVisible(state.hostFailed);
    if (hostUnknownButton_)
        hostUnknownButton_->setVisible(state.hostUnknown);
}

void PageScaffold::updateBackButton() {
    if (!backButton_)
        return;
    bool canGoBack = false;
    // An open dialog that hosts this page can be closed, whatever the stack looks like. Otherwise
    // the page must be in a routed screen other than the bottom one: with home, A and B on the
    // stack, A and B show the button and home does not.
    if (DialogHost* host = dialogHost(); host && host->handleOf(this).isOpen()) {
        canGoBack = true;
    } else if (Navigator* nav = navigator()) {
        const auto screens = nav->screens();
        QWidget* screen = screenOf(this);
        canGoBack = screen && !screens.empty() && screens.front() != screen;
    }
    backButton_->setVisible(canGoBack);
}

void PageScaffold::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // By now the page has its place in a screen or dialog, which the constructor could not rely
    // on, so the back button can be decided.
    updateBackButton();
    refreshHostButtons();
    rescanScrollAreas();
}

bool PageScaffold::event(QEvent* event) {
    // Widgets added to the body's layouts after construction lead to such a request, which is how
    // their scroll areas are found without an explicit call.
    if (event->type() == QEvent::LayoutRequest)
        rescanScrollAreas();
    return QWidget::event(event);
}

void PageScaffold::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!isLanguageChange(event))
        return;
    if (backButton_)
        backButton_->setToolTip(translate(QStringLiteral("back")));
    if (hostFailedButton_)
        hostFailedButton_->setToolTip(translate(QStringLiteral("host_recheck_tooltip")));
    if (hostUnknownButton_)
        hostUnknownButton_->setToolTip(translate(QStringLiteral("identity_reset_tooltip")));
    // Only a title given by key can be translated again; plain text stays as it was passed. The
    // cast leaves a title that is not a label untouched.
    if (fields_.titleKey) {
        if (auto* label = qobject_cast<QLabel*>(title_))
            label->setText(translate(*fields_.titleKey));
    }
}

} // namespace tesk
