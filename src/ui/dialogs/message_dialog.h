#pragma once

#include "ui/retranslation.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;

namespace tesk {

class ArrowScrollView;
class StyledButton;

struct MessageDialogFields {
    std::optional<QString> title; // shown when non-empty
    QString message;              // the first line, when non-empty
    QStringList lines;            // further lines
    QWidget* footer = nullptr;    // shown last
    QWidget* picture = nullptr;   // shown first
    // When given, the dialog shows these views and nothing else of the other fields.
    std::optional<QList<QWidget*>> content;
    std::optional<QString> dismissLabel; // none: the translation of "popup_dismiss"
    bool fullWidthDismiss = false;
    bool hideDismiss = false;
    // Alignment of the plain-text lines; none gives the text's own (the start).
    std::optional<Qt::Alignment> textAlign = Qt::AlignHCenter;
    bool showClose = false;
    std::optional<QColor> titleColor; // none: the theme's primary colour
    // The check box row exists only when all three are given.
    std::optional<bool> checkValue;
    std::optional<QString> checkLabel;
    std::function<void(bool)> onCheckChanged;
    // Fills the texts (title, message, lines, labels) again in the current language; the open
    // dialog calls it when the language or the translations change. None keeps the texts as given.
    std::function<void(MessageDialogFields&)> retranslateTexts;
};

// The standard dialog: picture, title, message lines (HTML when they hold tags, with dividers
// between them), a dismiss button (answer true), a check box row and a footer; or the caller's
// views alone. Its card scrolls with more-content arrows. Show it with openDialog/showDialog.
class MessageDialog : public QWidget {
    Q_OBJECT
public:
    explicit MessageDialog(MessageDialogFields fields, QWidget* parent = nullptr);

    const MessageDialogFields& fields() const { return fields_; }
    // The lines shown: the message (when non-empty) followed by the lines.
    const QStringList& lines() const { return lines_; }

    // A transparent card with white lines (the busy dialog).
    bool transparentCard() const { return transparent_; }
    bool closeIconShown() const { return closeIconShown_; }
    bool checked() const { return checked_; }

    QLabel* titleLabel() const { return title_; }
    QList<QWidget*> lineViews() const { return lineViews_; }
    int dividerCount() const { return dividers_; }
    StyledButton* dismissButton() const { return dismiss_; }
    QCheckBox* checkBox() const { return checkBox_; }
    QWidget* checkRow() const { return checkRow_; }
    QWidget* closeIcon() const { return closeButton_; }
    ArrowScrollView* scrollView() const { return scroll_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build(QWidget* column);
    // Re-reads every text in the current language, keeping the dialog's views and state.
    void retranslate();
    void setChecked(bool checked);

    MessageDialogFields fields_;
    QStringList lines_;
    bool transparent_ = false;
    bool closeIconShown_ = false;
    bool checked_ = false;
    ArrowScrollView* scroll_ = nullptr;
    QLabel* title_ = nullptr;
    QList<QWidget*> lineViews_;
    int dividers_ = 0;
    StyledButton* dismiss_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QLabel* checkLabel_ = nullptr;
    QWidget* checkRow_ = nullptr;
    QWidget* closeButton_ = nullptr;
};

// The line views' divider: 40 high with a 2-thick line in the theme's primary colour.
QWidget* buildLineDivider(QWidget* parent = nullptr);

} // namespace tesk
