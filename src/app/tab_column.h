// The tab column of nine buttons: eight elevated buttons that navigate and the maker's text
// button. Each carries its route tag in the property "route_tag"; the open page's button is
// checked.
#pragma once

#include <QButtonGroup>
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "app/routes.h"

namespace kelpmoor::ui {

class TabColumn : public QWidget {
    Q_OBJECT
  public:
    explicit TabColumn(QWidget* parent = nullptr);

    QPushButton* button(Route route) const;
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

    void unlock_tabs();       // every button enabled
    void lock_result_tabs();  // the five list tabs and the photo wall disabled

    // Marks the button of the page on screen as checked, one at a time (none on the start page).
    void mark_open(Route route);
    QAbstractButton* checked_button() const;

  signals:
    void route_pressed(kelpmoor::ui::Route route);

  private:
    static bool opens_page(Route route);

    std::vector<QPushButton*> buttons_;
    QButtonGroup* group_ = nullptr;
};

}  // namespace kelpmoor::ui
