/*
 * Completes the mail domain while an address is typed, using a line edit and a list placed under
 * it in the same window. Each user edit recomputes the options from the text: an empty result
 * closes the list, any other refills, places and shows it with the first row highlighted. The
 * event filter on the line edit turns arrows into highlight moves and Enter into a completion or a
 * submit. options_ and highlighted_ describe the rows on show, so refreshOptions and closeList
 * keep them in step with the list.
 */
#include "account/screens/email_completion_field.h"

#include "account/input_validators.h"
#include "ui/brand_theme.h"
#include "ui/form_parts.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace tesk {
namespace {

// The height limit of 112 equals four rows of 28; a longer list scrolls.
constexpr int kListWidth = 150;
constexpr int kListHeight = 112;
constexpr int kRowHeight = 28;

} // namespace

QStringList emailCompletionOptions(const QString& text, const QStringList& suggestions) {
    const qsizetype at = text.indexOf(u'@');
    if (at < 0)
        return {};
    // "Ann@MA" gives the suffix "@ma", so a suggestion "@Mail.com" is offered in its own spelling
    // and "@box.net" is not.
    const QString suffix = text.mid(at).toLower();
    QStringList options;
    for (const QString& suggestion : suggestions) {
        const QString lower = suggestion.toLower();
        // An ending typed in full is left out, so that a finished address does not hold the list
        // open and Enter can submit it.
        if (lower.contains(suffix) && lower != suffix)
            options.append(suggestion);
    }
    return options;
}

EmailCompletionField::EmailCompletionField(EmailFieldFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), suggestions_(emailDomainSuggestions()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("emailEdit"));
    edit_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    styleFormField(edit_);
    edit_->setPlaceholderText(fields_.placeholder);
    edit_->installEventFilter(this);
    layout->addWidget(edit_);
    // textEdited fires for the user's edits and not for setText, so prefilling the field neither
    // opens the list nor calls onChange.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        refreshOptions();
        if (fields_.onChange)
            fields_.onChange(text);
    });
}

// The QPointer is null when no list was made or the window has already deleted it; deleting null
// does nothing.
EmailCompletionField::~EmailCompletionField() {
    // The list lives in the window, not in the field.
    delete list_.data();
}

QString EmailCompletionField::text() const {
    return edit_->text();
}

void EmailCompletionField::setText(const QString& text) {
    edit_->setText(text);
}

void EmailCompletionField::setPlaceholder(const QString& placeholder) {
    fields_.placeholder = placeholder;
    edit_->setPlaceholderText(placeholder);
}

QStringList EmailCompletionField::shownOptions() const {
    return list_ && list_->isVisible() ? options_ : QStringList();
}

void EmailCompletionField::refreshOptions() {
    options_ = emailCompletionOptions(edit_->text(), suggestions_);
    if (options_.isEmpty()) {
        closeList();
        return;
    }
    // Built on first need and then reused. As a child of the window it can reach beyond the
    // field's rectangle, which would clip a child of the field.
    if (!list_) {
        list_ = new QListWidget(window());
        list_->setObjectName(QStringLiteral("emailOptions"));
        // The list takes no focus, so the keyboard stays with the line edit and typing goes on
        // while the list is open.
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const BrandTheme& brand = currentBrandTheme();
        list_->setStyleSheet(
            QStringLiteral("QListWidget { background: white; color: black; border: 1px solid "
                           "#1F000000; border-radius: 4px; font-size: 14px; }"
                           "QListWidget::item { padding: 4px 8px; }"
                           "QListWidget::item:selected { background: %1; color: black; }"
                           "QScrollBar:vertical { width: 4px; background: transparent; }"
                           "QScrollBar::handle:vertical { background: #809E9E9E; border-radius: "
                           "2px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { "
                           "height: 0; }")
                .arg(brand.accent().lighter(150).name()));
        connect(list_, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { takeOption(item->text()); });
    }
    list_->clear();
    list_->addItems(options_);
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setSizeHint(QSize(kListWidth, kRowHeight));
    placeList();
    list_->show();
    list_->raise();
    // Preselecting the first row lets Enter complete without an arrow key.
    highlight(0);
}

void EmailCompletionField::placeList() {
    // The list's parent is the window, so its position must be in window coordinates. Two options
    // give a height of 2 * 28 + 4 = 60; four would give 116 and are cut to 112.
    const QPoint below = edit_->mapTo(window(), QPoint(0, edit_->height()));
    list_->setGeometry(below.x(), below.y() + 2, kListWidth,
                       qMin(kListHeight, int(options_.size()) * kRowHeight + 4));
}

// Resets the state but leaves the rows in the widget, so a click handler may call this while its
// item is still in use.
void EmailCompletionField::closeList() {
    options_.clear();
    highlighted_ = -1;
    if (list_)
        list_->hide();
}

void EmailCompletionField::highlight(int row) {
    if (!list_ || row < 0 || row >= list_->count())
        return;
    highlighted_ = row;
    list_->setCurrentRow(row);
    list_->scrollToItem(list_->item(row), QAbstractItemView::PositionAtCenter);
}

void EmailCompletionField::takeOption(const QString& option) {
    const QString text = edit_->text();
    const qsizetype at = text.indexOf(u'@');
    edit_->setText((at < 0 ? text : text.left(at)) + option);
    edit_->setCursorPosition(int(edit_->text().size()));
    closeList();
    // setText emits no textEdited, so the change has to be reported here.
    if (fields_.onChange)
        fields_.onChange(edit_->text());
}

// Completes or submits, told apart by whether the text changed. With "ann@ma" and "@mail.com"
// highlighted, the text first becomes the bare option, then gets "ann" back in front; it now
// differs from `entered`, so submitting waits for the next Enter.
void EmailCompletionField::enter() {
    const QString entered = edit_->text();
    if (!shownOptions().isEmpty() && highlighted_ >= 0) {
        // The option must be read before closeList, which empties options_ and sets highlighted_
        // to -1.
        edit_->setText(options_.at(highlighted_));
        closeList();
    }
    const qsizetype at = entered.indexOf(u'@');
    if (at >= 0 && edit_->text().startsWith(u'@')) {
        edit_->setText(entered.left(at) + edit_->text());
        edit_->setFocus();
        edit_->setCursorPosition(int(edit_->text().size()));
        if (fields_.onChange)
            fields_.onChange(edit_->text());
    }
    if (entered == edit_->text() && fields_.onSubmit)
        fields_.onSubmit(entered);
}

bool EmailCompletionField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool listShown = !shownOptions().isEmpty();
            if (listShown && key->key() == Qt::Key_Down) {
                // The highlight stops at either end of the list and does not wrap round.
                highlight(qMin(highlighted_ + 1, int(options_.size()) - 1));
                return true;
            }
            if (listShown && key->key() == Qt::Key_Up) {
                highlight(qMax(highlighted_ - 1, 0));
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter is consumed with or without a list, so the line edit emits no
                // returnPressed; onSubmit takes its place.
                enter();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A click on the list takes no focus; anything else closes it.
            if (!(list_ && list_->underMouse()))
                closeList();
        } else if (event->type() == QEvent::Hide) {
            // The list belongs to the window and would stay on screen when only the field is
            // hidden.
            closeList();
        }
    }
    return QWidget::eventFilter(watched, event);
}

EmailCompletionField* buildEmailCompletionField(EmailFieldFields fields, QWidget* parent) {
    return new EmailCompletionField(std::move(fields), parent);
}

} // namespace tesk
