#pragma once

#include "ui/retranslation.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tesk {

class ArrowScrollView;
class StyledButton;

struct ConfirmDialogFields {
    QString title;
    QList<QWidget*> content;
    // The confirm button closes the dialog only while this answers true (or is absent).
    std::function<bool()> confirmPredicate;
    std::optional<QString> confirmLabel; // none: the translation of "confirm"
    std::optional<QColor> confirmLabelColour;
    std::optional<QString> cancelLabel; // none: the translation of "cancel"
    bool showCancel = false;
    // Fills the texts (title, labels) again in the current language; the open dialog calls it when
    // the language or the translations change. None keeps the texts as given. The caller's views
    // follow on their own (showTranslation, showTranslated).
    std::function<void(ConfirmDialogFields&)> retranslateTexts;
};

// The yes-or-no question: title, the caller's views, a confirm button (answer true) and an
// optional cancel button (no answer). The whole card scrolls with more-content arrows.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    explicit ConfirmDialog(ConfirmDialogFields fields, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    StyledButton* confirmButton() const { return confirm_; }
    StyledButton* cancelButton() const { return cancel_; }
    ArrowScrollView* scrollView() const { return scroll_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // The texts follow the language.
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ConfirmDialogFields fields_;
    ArrowScrollView* scroll_ = nullptr;
    QLabel* title_ = nullptr;
    StyledButton* confirm_ = nullptr;
    StyledButton* cancel_ = nullptr;
};

} // namespace tesk
