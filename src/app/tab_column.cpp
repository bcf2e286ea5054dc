/*
 * Builds one button per entry of kRoutes and turns clicks into route_pressed, leaving the
 * navigation to the receiver. Buttons that open a page share an exclusive group, which keeps at
 * most one of them checked. The order of kRoutes also serves as the index into the buttons.
 */
#include "app/tab_column.h"

#include <QButtonGroup>
#include <QVBoxLayout>

namespace kelpmoor::ui {

TabColumn::TabColumn(QWidget* parent) : QWidget(parent) {
    setObjectName("tabs");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (const RouteInfo& info : kRoutes) {
        auto* button = new QPushButton(QString::fromUtf8(info.label), this);
        button->setProperty("route_tag", QString::fromLatin1(info.tag));
        button->setProperty("kind", info.route == Route::Github ? "text" : "elevated");
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(!info.needs_results);
        // Logout and the text button stay outside the group, so pressing them leaves the open
        // page's mark in place.
        if (opens_page(info.route)) {
            button->setCheckable(true);
            group_->addButton(button);
        }
        if (info.route == Route::Github) button->setToolTip(QString::fromUtf8(info.label));
        const Route route = info.route;
        connect(button, &QPushButton::clicked, this, [this, route] { emit route_pressed(route); });
        column->addWidget(button);
        buttons_.push_back(button);
    }
}

bool TabColumn::opens_page(Route route) {
    return route != Route::Logout && route != Route::Github;
}

void TabColumn::mark_open(Route route) {
    // setChecked does not emit clicked, so marking a page cannot start another navigation.
    if (opens_page(route)) button(route)->setChecked(true);
}

QAbstractButton* TabColumn::checked_button() const {
    return group_->checkedButton();
}

QPushButton* TabColumn::button(Route route) const {
    // The enum value is the index, so kRoutes must keep the enum's order: Route::Friends is 3 and
    // its button is the fourth one made.
    return buttons_.at(static_cast<std::size_t>(route));
}

void TabColumn::unlock_tabs() {
    for (QPushButton* button : buttons_) button->setEnabled(true);
}

void TabColumn::lock_result_tabs() {
    for (std::size_t i = 0; i < kRoutes.size(); ++i) {
        // Only the enabled state changes; a tab that was checked stays checked.
        if (kRoutes[i].needs_results) buttons_[i]->setEnabled(false);
    }
}

}  // namespace kelpmoor::ui
