// The tab column of nine buttons: eight elevated buttons that navigate and the maker's text
// button. Each carries its route tag in the property "route_tag".
#pragma once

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

  signals:
    void route_pressed(kelpmoor::ui::Route route);

  private:
    std::vector<QPushButton*> buttons_;
};

}  // namespace kelpmoor::ui
