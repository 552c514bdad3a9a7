#pragma once

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QString>

#include <optional>

namespace tesk {

// "• " and the link text in `colour`, the link underlined with the click cursor; a tap opens
// the link (external address or route name) without an analytics event.
class BulletLinkRow : public QLabel {
    Q_OBJECT
public:
    BulletLinkRow(const QString& link, const QColor& colour, QWidget* parent = nullptr);
    QString link() const { return link_; }

signals:
    void opened(const QString& link);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString link_;
};

// The laid-out box of `view` in the coordinates of its window; none when there is no view, it
// is not shown, or it has no size. Never fails.
std::optional<QRect> renderBoxOf(const QWidget* view);

} // namespace tesk
