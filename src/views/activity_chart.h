// A bar chart of the account's activity per year: own posts, guestbook messages and forwards.
#pragma once

#include <QChart>
#include <QWidget>
#include <map>
#include <memory>

#include "gui/dashboard_data.h"

namespace kelpmoor::ui {

// The chart of `years`, none when there is no year to show. Building it and showing it take a
// turn of the UI thread each, so they are apart.
std::unique_ptr<QChart> make_activity_chart(const std::map<int, YearActivity>& years);

// The view of `chart`, or the text saying there is nothing to show when there is no chart.
QWidget* activity_chart_view(std::unique_ptr<QChart> chart, QWidget* parent = nullptr);

}  // namespace kelpmoor::ui
