// What a login shows while it runs: the page's status text, the login user, the switch to the
// progress state and the harvest. The window and the command line implement it. Calls come from
// the thread that runs the poll or the harvest; the window posts them to its UI thread and drops
// those of a ticket that is no longer current.
#pragma once

#include <string>

#include "harvest/harvest_driver.h"
#include "session/login_user.h"

namespace kelpmoor {

class SessionObserver : public LoginUserObserver, public HarvestObserver {
  public:
    // The page's status text changed.
    virtual void status_changed(const std::string& text) = 0;
    // Switches the login page to its progress state; throws when there is no page to switch,
    // which ends the post-login sequence with "登录过程问题：{error text}".
    virtual void show_login_content() = 0;
};

}  // namespace kelpmoor
