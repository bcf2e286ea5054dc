// A bar chart of the account's activity per year: own posts, guestbook messages and forwards.
#pragma once

#include <QWidget>
#include <map>

#include "gui/dashboard_data.h"

namespace kelpmoor::ui {

QWidget* make_activity_chart(const std::map<int, YearActivity>& years, QWidget* parent = nullptr);

}  // namespace kelpmoor::ui
