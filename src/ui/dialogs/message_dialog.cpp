/*
 * Builds the standard message card and keeps it in step with the language. The constructor settles
 * the lines, the card's transparency and the box state, then build() stacks the chosen parts in
 * one column, which goes into a scrolling view. The dismiss button and the close icon both end in
 * closeDialogOf, which hands the answer to whoever opened the dialog. A flip of the check box
 * travels through setChecked() to the caller's callback. On a language change retranslate()
 * refills the fields and writes them into the views that already exist, so a part that was not
 * built stays a null pointer and is skipped.
 */
#include "ui/dialogs/message_dialog.h"

#include "ui/retranslation.h"

#include "core/html_tags.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/arrow_scroll_view.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/html_content_view.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/wrapping_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tesk {
namespace {

// The check box row: a tap anywhere on it flips the box.
class CheckRow : public QWidget {
public:
    // Adding the box and the label to the layout makes them children of this row, whatever parent
    // they were created with. The stretches at both ends keep the pair centred.
    CheckRow(QCheckBox* box, QLabel* label, QWidget* parent = nullptr)
        : QWidget(parent), box_(box) {
        setObjectName(QStringLiteral("checkRow"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 10, 0, 10);
        layout->setSpacing(4);
        layout->addStretch();
        layout->addWidget(box);
        layout->addWidget(label);
        layout->addStretch();
    }

protected:
    // The release must still lie inside the row, so dragging off before letting go cancels the
    // tap. A press that the check box accepts stays with the box, so one click does not flip it
    // twice.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            box_->toggle();
    }

private:
    QCheckBox* box_;
};

class LineDivider : public QWidget {
public:
    explicit LineDivider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("lineDivider"));
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // At the fixed height of 40 the line starts at y = 40 / 2 - 1 = 19 and fills rows 19 and 20,
    // the exact middle. The colour is read at each paint, so a repaint picks up a changed theme.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2 - 1, width(), 2), currentAppTheme().primary);
    }
};

} // namespace

QWidget* buildLineDivider(QWidget* parent) {
    return new LineDivider(parent);
}

namespace {

// Both the constructor and retranslate() take their lines from here, so index i means the same
// line in each. A message "A" with lines "B" and "C" gives three entries; with an empty message
// only "B" and "C" remain. Empty entries of `fields.lines` are kept.
QStringList linesOf(const MessageDialogFields& fields) {
    QStringList lines;
    if (!fields.message.isEmpty())
        lines.push_back(fields.message);
    return lines + fields.lines;
}

} // namespace

// The argument is moved into fields_ first, so the body must read fields_ and not `fields`. The
// lines, the transparency and the box state are set before build(), which reads all three.
MessageDialog::MessageDialog(MessageDialogFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("messageDialog"));
    lines_ = linesOf(fields_);
    // A spinner as the picture makes this the busy card: no background and white text. With
    // `content` given the picture is not placed, so the card stays opaque.
    transparent_ =
        qobject_cast<CircularProgressIndicator*>(fields_.picture) != nullptr && !fields_.content;
    closeIconShown_ = fields_.showClose;
    checked_ = fields_.checkValue.value_or(false);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("messageDialogColumn"));
    build(column);

    scroll_ = new ArrowScrollView(QMargins(20, 20, 20, 20), column, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    if (closeIconShown_) {
        // The icon is a child of the dialog and not part of its layout, so it stays in the corner
        // while the column scrolls. resizeEvent() gives it its position.
        auto* close = new IconButton(icons::kCloseOutlined, 30, Qt::black, this);
        close->setObjectName(QStringLiteral("dialogCloseIcon"));
        // The first byte is the alpha: 0x12 is 18 of 255, a black of about 7 percent.
        close->setInk(QColor::fromRgba(0x12000000));
        close->setPaddingAround(4);
        close->setToolTip(translate(QStringLiteral("close")));
        // No answer at all, unlike the dismiss button's true, so isConfirmed() is false here.
        connect(close, &IconButton::clicked, this, [this] { closeDialogOf(this, std::nullopt); });
        closeButton_ = close;
        close->raise();
    }
}

void MessageDialog::build(QWidget* column) {
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The caller's views replace everything else, and null entries are skipped. The early return
    // leaves the title, the line views, the dismiss button and the check box unset, which is why
    // later methods test those pointers.
    if (fields_.content) {
        for (QWidget* view : *fields_.content) {
            if (view)
                layout->addWidget(view);
        }
        return;
    }

    const AppTheme& theme = currentAppTheme();
    // White text goes with the transparent card, which shows the dimmed screen behind it; black
    // goes with the filled card.
    const QColor lineColour = transparent_ ? QColor(Qt::white) : QColor(Qt::black);

    if (fields_.picture) {
        layout->addSpacing(10);
        layout->addWidget(fields_.picture, 0, Qt::AlignHCenter);
        layout->addSpacing(30);
    }

    // A title that is empty now gets no label, and retranslate() only updates a label that exists.
    if (fields_.title && !fields_.title->isEmpty()) {
        // A long word of a title breaks inside itself rather than widen the card.
        title_ = new WrappingLabel(*fields_.title, column);
        title_->setObjectName(QStringLiteral("dialogTitle"));
        title_->setAlignment(Qt::AlignHCenter);
        QFont font = title_->font();
        font.setPixelSize(26);
        font.setBold(true);
        title_->setFont(font);
        const QColor colour = fields_.titleColor.value_or(theme.primary);
        title_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(colour)));
        layout->addWidget(title_);
        // The gap separates the title from the lines, so a title on its own adds none.
        if (!lines_.isEmpty())
            layout->addSpacing(12);
    }

    for (int i = 0; i < lines_.size(); ++i) {
        const QString& line = lines_.at(i);
        QWidget* view = nullptr;
        // Each line is judged by itself, so one dialog can mix HTML views and plain labels.
        if (containsHtmlTags(line)) {
            HtmlTextStyle body;
            body.fontPixelSize = 16;
            body.lineHeight = 1.38;
            body.margin = HtmlSides::all(0);
            body.colour = lineColour;
            view = new HtmlContentView(line, {{QStringLiteral("body"), body}}, column);
        } else {
            auto* label = new QLabel(line, column);
            // Left to its automatic format, a QLabel may read the text as rich text; this shows
            // the characters as they are.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            QFont font = label->font();
            font.setPixelSize(16);
            label->setFont(font);
            // QLabel mirrors AlignLeft in a right-to-left layout, so the fallback means the start
            // side. It applies only when the caller clears textAlign, which is centred by default.
            label->setAlignment(fields_.textAlign.value_or(Qt::AlignLeft) | Qt::AlignTop);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(lineColour)));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            view = label;
        }
        view->setObjectName(QStringLiteral("dialogLine"));
        lineViews_.push_back(view);
        layout->addWidget(view);
        // Dividers go between lines and not after the last: three lines give two dividers, one
        // line gives none.
        if (i + 1 < lines_.size()) {
            layout->addWidget(buildLineDivider(column));
            ++dividers_;
        }
    }

    if (!fields_.hideDismiss) {
        // This is a copy, so the changes below stay with this button and leave the theme's style
        // alone.
        ButtonStyle style = theme.filledButton;
        style.shape = currentBrandTheme().palette().buttonShape;
        style.border = {};
        style.focusedBorder = {};
        style.disabledBorder = {};
        style.padding = {20, 0, 20, 0};
        style.minimumHeight = 50;
        style.fullWidth = fields_.fullWidthDismiss;
        style.fontPixelSize = 20;
        style.boldLabel = true;
        const QString label =
            fields_.dismissLabel.value_or(translate(QStringLiteral("popup_dismiss")));
        dismiss_ = new StyledButton(literalButtonText(label), style, column);
        dismiss_->setObjectName(QStringLiteral("dialogDismiss"));
        // The answer true is what isConfirmed() looks for. closeDialogOf finds the dialog by this
        // widget, so it does nothing when the card is in no open dialog.
        connect(dismiss_, &StyledButton::clicked, this, [this] { closeDialogOf(this, true); });
        layout->addSpacing(20);
        if (fields_.fullWidthDismiss)
            layout->addWidget(dismiss_);
        else
            layout->addWidget(dismiss_, 0, Qt::AlignHCenter);
    }

    if (fields_.checkValue && fields_.checkLabel && fields_.onCheckChanged) {
        checkBox_ = new QCheckBox(column);
        checkBox_->setObjectName(QStringLiteral("dialogCheckBox"));
        // Set before the toggled signal is connected, so the starting state is not reported to
        // onCheckChanged as if the user had chosen it.
        checkBox_->setChecked(checked_);
        checkBox_->setCursor(Qt::PointingHandCursor);
        // The card is white whatever the brand's page colours are.
        QPalette boxPalette = checkBox_->palette();
        boxPalette.setColor(QPalette::Base, Qt::white);
        boxPalette.setColor(QPalette::Window, Qt::white);
        boxPalette.setColor(QPalette::Text, Qt::black);
        boxPalette.setColor(QPalette::WindowText, Qt::black);
        checkBox_->setPalette(boxPalette);
        checkLabel_ = new WrappingLabel(*fields_.checkLabel, column);
        checkLabel_->setObjectName(QStringLiteral("dialogCheckLabel"));
        QFont font = checkLabel_->font();
        font.setPixelSize(14);
        checkLabel_->setFont(font);
        checkLabel_->setStyleSheet(QStringLiteral("color: black;"));
        // The row takes over the box and the label, so only the row itself is added to the column.
        checkRow_ = new CheckRow(checkBox_, checkLabel_, column);
        connect(checkBox_, &QCheckBox::toggled, this, [this](bool on) { setChecked(on); });
        layout->addWidget(checkRow_);
    }

    if (fields_.footer)
        layout->addWidget(fields_.footer);
}

// Runs after the box has flipped and does not touch the box, so no signal loop can arise. Calling
// it directly would leave the box showing the old state.
void MessageDialog::setChecked(bool checked) {
    checked_ = checked;
    if (fields_.onCheckChanged)
        fields_.onCheckChanged(checked);
}

// Layouts may ask before the constructor has created the scroll view; the answer is 0 until then.
int MessageDialog::heightForWidth(int width) const {
    return scroll_ ? scroll_->heightForWidth(width) : 0;
}

QSize MessageDialog::sizeHint() const {
    return scroll_ ? scroll_->sizeHint() : QWidget::sizeHint();
}

void MessageDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (closeButton_) {
        // Keeps 4 pixels to the right and top edges: in a card 400 wide, a button 38 wide lands at
        // x = 400 - 38 - 4 = 358. Raising it keeps it above the scroll view, where it can be
        // clicked.
        closeButton_->move(width() - closeButton_->width() - 4, 4);
        closeButton_->raise();
    }
}

void MessageDialog::paintEvent(QPaintEvent*) {
    // Painting nothing lets the backdrop show through behind the spinner and the white lines.
    if (transparent_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const int radius = currentAppTheme().dialogRadius;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, currentAppTheme().dialogBackground);
}

void MessageDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isLanguageChange(event))
        retranslate();
}

// The callback must run first, because everything after it copies from fields_ into the views.
// Without a callback the given texts stay, while the default dismiss label and the close tooltip
// are still translated again.
void MessageDialog::retranslate() {
    if (fields_.retranslateTexts)
        fields_.retranslateTexts(fields_);
    if (title_ && fields_.title)
        title_->setText(*fields_.title);
    const QStringList lines = linesOf(fields_);
    // The views were built for the lines as they were; a text of another shape keeps its view.
    if (lines.size() == lineViews_.size()) {
        // Each view keeps the kind chosen in build(): a plain label shows a new text literally
        // even if it holds tags. With three views and two new lines this loop is skipped, and
        // lines_ keeps matching what is on screen.
        for (int i = 0; i < lines.size(); ++i) {
            if (auto* label = qobject_cast<QLabel*>(lineViews_[i]))
                label->setText(lines[i]);
            else if (auto* html = qobject_cast<HtmlContentView*>(lineViews_[i]))
                html->setHtmlText(lines[i]);
        }
        lines_ = lines;
    }
    if (dismiss_)
        dismiss_->setText(literalButtonText(
            fields_.dismissLabel.value_or(translate(QStringLiteral("popup_dismiss")))));
    if (checkLabel_ && fields_.checkLabel)
        checkLabel_->setText(*fields_.checkLabel);
    if (closeButton_)
        closeButton_->setToolTip(translate(QStringLiteral("close")));
    // New texts can wrap to another height, so the surrounding layout has to ask for the size
    // again.
    updateGeometry();
}

} // namespace tesk
