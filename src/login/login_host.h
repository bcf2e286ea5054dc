// What a login's work changes in the window outside its own page: the brand panel, the tabs, the
// content area, the taskbar and the client storage. Called on the UI thread only.
#pragma once

#include <QString>
#include <cstdint>

#include "gui/dashboard_data.h"
#include "harvest/harvest_driver.h"

namespace kelpmoor::ui {

class LoginHost {
  public:
    virtual ~LoginHost() = default;

    virtual void login_user_avatar(const QString& address) = 0;
    virtual void login_user_name(const QString& name) = 0;
    // A login that could not be set up: the brand panel goes back to the logo.
    virtual void forget_login_user() = 0;
    virtual void harvest_progress(double fraction) = 0;
    virtual void store_message_count(const QString& key, std::int64_t count) = 0;
    // The end steps of a completed harvest, in this order.
    virtual void clear_page() = 0;
    virtual void unlock_tabs() = 0;
    virtual void show_dashboard(const DashboardData& data) = 0;
    // A new harvest of the current login ("重新获取内容") has returned, after its end steps.
    virtual void reharvest_ended(const HarvestOutcome& outcome) = 0;
};

}  // namespace kelpmoor::ui
