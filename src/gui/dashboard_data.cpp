/*
 * Condenses a content store into the values the dashboard shows. A finished harvest goes straight
 * to dashboard_data; one still running passes through provisional_dashboard_data, which cleans its
 * snapshot first and then takes the same path.
 */
#include "gui/dashboard_data.h"

#include <stdexcept>

#include "model/cleaning.h"
#include "model/harvest_end.h"
#include "service/service_addresses.h"

namespace kelpmoor::ui {
namespace {

// The member pointer picks the counter to raise, so one loop serves all three lists. Null messages
// and those without a time are skipped, and a year gets an entry only once a message falls in it.
void count_years(const std::vector<MessagePtr>& messages, std::map<int, YearActivity>& years,
                 std::size_t YearActivity::*field) {
    for (const MessagePtr& message : messages) {
        if (message && message->time) ++(years[message->time->year].*field);
    }
}

}  // namespace

DashboardData dashboard_data(const ContentData& data) {
    if (!data.now_login_user) throw std::runtime_error("没有登录用户");
    DashboardData result;
    result.user_name = data.now_login_user->username.value_or(data.now_login_user->uin);
    result.avatar_address = avatar_address(data.now_login_user->uin);
    result.summary = summarize(data);
    result.unreadable_times = data.unreadable_times;
    result.incomplete_warning = harvest_warning(data.loss);
    count_years(data.user_says, result.activity_by_year, &YearActivity::own_posts);
    count_years(data.leaves, result.activity_by_year, &YearActivity::guestbook);
    count_years(data.forward, result.activity_by_year, &YearActivity::forwards);
    return result;
}

DashboardData provisional_dashboard_data(ContentData snapshot) {
    // Counted before cleaning, which may change the list, so the figure reflects what was fetched.
    const std::size_t harvested = snapshot.all_messages.size();
    clean_content(snapshot);
    DashboardData result = dashboard_data(snapshot);
    result.provisional = true;
    result.harvested = harvested;
    return result;
}

}  // namespace kelpmoor::ui
