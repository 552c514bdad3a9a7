#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QTextBrowser>

namespace tesk {

// The text style of one selector of an HTML view.
struct HtmlTextStyle {
    int fontPixelSize = 0; // 0: inherited
    qreal lineHeight = 0;  // multiple of the font size; 0: normal
    bool noMargin = false;
    QColor colour; // invalid: inherited
    Qt::Alignment alignment = {};
};

// Remote HTML shown inside the client. Links never open by themselves: a click goes through the
// link opener (external address or route name). The view grows to its content's height.
class HtmlContentView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlContentView(const QString& html, QHash<QString, HtmlTextStyle> styles = {},
                             QWidget* parent = nullptr);

    void setHtmlText(const QString& html);
    QString htmlText() const { return html_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkActivated(const QString& link);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStyles();

    QString html_;
    QHash<QString, HtmlTextStyle> styles_;
};

} // namespace tesk
