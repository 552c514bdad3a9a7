#pragma once

#include <QWidget>

class QLineEdit;

namespace tesk {

class IconButton;

// The search field of the second brand's home screen: opens a typed address, or searches the web
// for the typed words.
class WebSearchBox : public QWidget {
    Q_OBJECT
public:
    explicit WebSearchBox(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }

signals:
    // The address the box opened (the link opener has it by then).
    void opened(const QString& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openWebSearch(const QString& text);
    void applyLook();

    QWidget* surface_ = nullptr;
    QLineEdit* field_ = nullptr;
    IconButton* searchButton_ = nullptr;
};

} // namespace tesk
