#pragma once

#include "core/json.h"

#include <QWidget>

namespace tesk {

class HtmlContentView;
class StyledButton;

// One FAQ entry: its title as a header that opens and closes the answer, the answer as server
// HTML (the app-specific part when it has one), and a button per titled link of the entry.
class FaqEntryTile : public QWidget {
    Q_OBJECT
public:
    explicit FaqEntryTile(const Json& entry, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    StyledButton* header() const { return header_; }
    HtmlContentView* answer() const { return answer_; }
    QList<StyledButton*> linkButtons() const { return links_; }

signals:
    void expandedChanged(bool expanded);

private:
    StyledButton* header_ = nullptr;
    QWidget* content_ = nullptr;
    HtmlContentView* answer_ = nullptr;
    QList<StyledButton*> links_;
    bool expanded_ = false;
};

} // namespace tesk
