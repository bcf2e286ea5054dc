/*
 * Turns the yearly counts into a bar chart with three bars for each year, and wraps that chart in
 * a widget. An empty map gives a null chart, which activity_chart_view turns into a text label, so
 * the two functions can be chained without a check between them.
 */
#include "views/activity_chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QValueAxis>
#include <algorithm>

#include "gui/theme.h"

namespace kelpmoor::ui {

std::unique_ptr<QChart> make_activity_chart(const std::map<int, YearActivity>& years) {
    if (years.empty()) return nullptr;
    auto* own_posts = new QBarSet("说说");
    auto* guestbook = new QBarSet("留言");
    auto* forwards = new QBarSet("转发");
    own_posts->setColor(QColor::fromRgba(material::blue));
    guestbook->setColor(QColor::fromRgba(material::green));
    forwards->setColor(QColor::fromRgba(material::amber_600));
    QStringList categories;
    std::size_t highest = 0;
    // Bars and categories match by position, so each year appends one value to every set. The map
    // gives the years in ascending order; a year missing from it leaves no gap on the axis.
    for (const auto& [year, activity] : years) {
        categories << QString::number(year);
        *own_posts << static_cast<qreal>(activity.own_posts);
        *guestbook << static_cast<qreal>(activity.guestbook);
        *forwards << static_cast<qreal>(activity.forwards);
        highest = std::max({highest, activity.own_posts, activity.guestbook, activity.forwards});
    }
    auto* series = new QBarSeries;
    series->append(own_posts);
    series->append(guestbook);
    series->append(forwards);

    auto chart = std::make_unique<QChart>();
    chart->addSeries(series);
    chart->setTitle("每年的空间动态");
    chart->setTitleFont(text_font(16, true));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(12);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setFont(text_font(12));
    auto* year_axis = new QBarCategoryAxis;
    year_axis->append(categories);
    year_axis->setLabelsFont(text_font(12));
    auto* count_axis = new QValueAxis;
    // Counts of 3, 7 and 2 give a range of 0 to 7, and all zeros give 0 to 1 instead of an empty
    // range. applyNiceNumbers below then rounds this range, so it must come after.
    count_axis->setRange(0, static_cast<qreal>(std::max<std::size_t>(highest, 1)));
    count_axis->setLabelFormat("%d");
    count_axis->setLabelsFont(text_font(12));
    count_axis->applyNiceNumbers();
    chart->addAxis(year_axis, Qt::AlignBottom);
    chart->addAxis(count_axis, Qt::AlignLeft);
    // An axis can be attached only once the chart holds both it and the series.
    series->attachAxis(year_axis);
    series->attachAxis(count_axis);

    return chart;
}

QWidget* activity_chart_view(std::unique_ptr<QChart> chart, QWidget* parent) {
    if (!chart) {
        auto* empty = new QLabel("暂无可按年份统计的内容", parent);
        empty->setObjectName("activity_chart");
        empty->setFont(text_font(14));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    // The view takes ownership of the chart, hence the release.
    auto* view = new QChartView(chart.release(), parent);
    view->setObjectName("activity_chart");
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(300);
    return view;
}

}  // namespace kelpmoor::ui
