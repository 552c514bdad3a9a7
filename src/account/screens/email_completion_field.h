#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
#include <QListWidget>

namespace tesk {

// The mail-domain endings offered for `text`: none without "@"; otherwise those of
// `suggestions`, in order, whose lower-case form contains the text from its first "@" on
// (lower-cased) and is not equal to it.
QStringList emailCompletionOptions(const QString& text, const QStringList& suggestions);

struct EmailFieldFields {
    QString placeholder;
    // Every edit of the text.
    std::function<void(const QString&)> onChange;
    // Enter when nothing was completed, with the text.
    std::function<void(const QString&)> onSubmit;
};

// The e-mail input with mail-domain completion: once the text holds "@", a list under the
// field offers the matching endings; the arrows move the highlight, a click or Enter completes.
class EmailCompletionField : public QWidget {
    Q_OBJECT
public:
    explicit EmailCompletionField(EmailFieldFields fields, QWidget* parent = nullptr);
    ~EmailCompletionField() override;

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);

    // The options shown now (empty when the list is closed) and the highlighted one.
    QStringList shownOptions() const;
    int highlighted() const { return highlighted_; }
    QListWidget* optionList() const { return list_; }
    // Completes with `option` as a click on it does.
    void takeOption(const QString& option);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshOptions();
    void placeList();
    void closeList();
    void enter();
    void highlight(int row);

    EmailFieldFields fields_;
    QStringList suggestions_;
    QLineEdit* edit_;
    QPointer<QListWidget> list_;
    QStringList options_;
    int highlighted_ = -1;
};

// The shared e-mail input of the sign-in, code-request and register screens.
EmailCompletionField* buildEmailCompletionField(EmailFieldFields fields, QWidget* parent = nullptr);

} // namespace tesk
