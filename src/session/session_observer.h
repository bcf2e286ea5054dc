// What a login shows while it runs: the page's status text, the login user, the switch to the
// progress state and the harvest. The window and the command line implement it. Calls come from
// the thread that runs the poll or the harvest; the window posts them to its UI thread and drops
// those of a ticket that is no longer current.
#pragma once

#include <optional>
#include <string>

#include "harvest/harvest_driver.h"
#include "session/login_user.h"

namespace kelpmoor {

class SessionObserver : public LoginUserObserver, public HarvestObserver {
  public:
    // The page's status text changed.
    virtual void status_changed(const std::string& /*text*/) {}
    // Switches the login page to its progress state. When there is no page to switch it gives
    // the reason, and the post-login sequence ends there with "登录过程问题：{reason}".
    virtual std::optional<std::string> show_login_content() { return std::nullopt; }
};

}  // namespace kelpmoor
