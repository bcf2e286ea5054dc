// Everything the summary dashboard shows, read from one snapshot of the content store; built on
// any thread, so a large store is summed up off the UI thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "model/content_store.h"
#include "model/summary.h"

namespace kelpmoor::ui {

struct YearActivity {
    std::size_t own_posts = 0;
    std::size_t guestbook = 0;
    std::size_t forwards = 0;
};

struct DashboardData {
    std::string user_name;
    std::string avatar_address;
    Summary summary;
    std::map<int, YearActivity> activity_by_year;
    // Items whose display time could not be read (they were ordered by the time of the fetch).
    std::size_t unreadable_times = 0;
    // The sentence of a harvest that did not get everything (failed pages, an expired login);
    // empty for a complete one.
    std::string incomplete_warning;
    // Which local backup of which date is shown; empty for a harvest.
    std::string backup_note;
    // Figures of a harvest still under way, from what it got so far; `harvested` counts its items.
    bool provisional = false;
    std::size_t harvested = 0;
};

// Throws std::runtime_error when the store has no login user.
DashboardData dashboard_data(const ContentData& data);
// The figures of a harvest under way: `snapshot` (uncleaned, as the harvest holds it) cleaned as
// its end would clean it. Throws like dashboard_data.
DashboardData provisional_dashboard_data(ContentData snapshot);

}  // namespace kelpmoor::ui
