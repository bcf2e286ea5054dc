#include "app/tab_column.h"

#include <QVBoxLayout>

namespace kelpmoor::ui {

TabColumn::TabColumn(QWidget* parent) : QWidget(parent) {
    setObjectName("tabs");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const RouteInfo& info : kRoutes) {
        auto* button = new QPushButton(QString::fromUtf8(info.label), this);
        button->setProperty("route_tag", QString::fromLatin1(info.tag));
        button->setProperty("kind", info.route == Route::Github ? "text" : "elevated");
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(!info.needs_results);
        const Route route = info.route;
        connect(button, &QPushButton::clicked, this, [this, route] { emit route_pressed(route); });
        column->addWidget(button);
        buttons_.push_back(button);
    }
}

QPushButton* TabColumn::button(Route route) const {
    return buttons_.at(static_cast<std::size_t>(route));
}

void TabColumn::unlock_tabs() {
    for (QPushButton* button : buttons_) button->setEnabled(true);
}

void TabColumn::lock_result_tabs() {
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        if (kRoutes[i].needs_results) buttons_[i]->setEnabled(false);
    }
}

}  // namespace kelpmoor::ui
