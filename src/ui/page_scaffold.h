#pragma once

#include "ui/background.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace tesk {

class IconButton;

// A page body that scrolls vertically and lets the page's background show through; a style
// sheet given is appended to its own (a scroll bar's look).
QScrollArea* transparentPageScroll(const QString& extraStyleSheet = {});

struct PageScaffoldFields {
    QWidget* pageBody = nullptr;
    QWidget* appBar = nullptr; // replaces the whole default bar
    QWidget* titleView = nullptr;
    std::optional<QString> titleText;
    // A translation key: the title is its text in the current language and follows a switch.
    std::optional<QString> titleKey;
    QList<QWidget*> actions;    // after the built-in buttons
    QWidget* leading = nullptr; // at the bar's start (a back or close button)
    std::optional<int> leadingWidth;
    std::optional<Background> background;
    QWidget* header = nullptr; // under the bar, such as a tab bar
    // Without a leading view, a back button shows while the page can go back.
    bool automaticallyImplyLeading = true;
};

// The fields of a page whose body is one transparent scroll area (named `scrollName`), titled by
// the translation of `titleKey`; the page puts its column in with setScrollingColumn.
PageScaffoldFields scrollingPageFields(const QString& scrollName,
                                       std::optional<QString> titleKey = std::nullopt);

// The shared page layout: the brand background, a transparent 60-high bar (title text, a title
// view or the start source's logo; leading view; the host-recovery buttons; the caller's actions)
// and a line under the bar that shows once the content is scrolled.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(PageScaffoldFields fields, QWidget* parent = nullptr);

    QWidget* pageBody() const { return fields_.pageBody; }
    QWidget* bar() const { return bar_; }
    QWidget* titleWidget() const { return title_; }
    bool scrolled() const { return scrolled_; }
    // The colour of the line under the bar now (it changes over 200 ms).
    QColor underlineColour() const { return lineColour_; }
    QColor underlineTarget() const;
    IconButton* hostFailedButton() const { return hostFailedButton_; }
    IconButton* hostUnknownButton() const { return hostUnknownButton_; }
    IconButton* backButton() const { return backButton_; }
    Background background() const;

    // Puts `column` into a body of scrollingPageFields, letting the page's background show
    // through it.
    void setScrollingColumn(QWidget* column);
    // Looks again for scroll areas in the body (views that add them later may call it).
    void rescanScrollAreas();
    // Shows or hides the host-recovery buttons from the host state now.
    void refreshHostButtons();

signals:
    void scrolledChanged(bool scrolled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* buildBar();
    QWidget* buildTitle();
    void setScrolled(bool scrolled);
    void updateBackButton();

    PageScaffoldFields fields_;
    QWidget* bar_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* line_ = nullptr;
    IconButton* hostFailedButton_ = nullptr;
    IconButton* hostUnknownButton_ = nullptr;
    IconButton* backButton_ = nullptr;
    bool scrolled_ = false;
    QColor lineColour_ = Qt::transparent;
    QVariantAnimation* lineAnimation_ = nullptr;
    std::vector<QPointer<QAbstractScrollArea>> tracked_;
};

// The colour of the line under the bar once scrolled: grey 0xFF9E9E9E at half opacity.
QColor scrolledUnderlineColour();

// Has the start source's title logo decoded off the GUI thread ahead of the first titled page.
void prefetchTitleLogo(qreal devicePixelRatio);

} // namespace tesk
