// The login user of a completed QR login; the post-login sequence (login user, result directory, harvest).
#pragma once

#include <string>

#include "harvest/harvest_driver.h"

namespace kelpmoor {

// Receives the login user's avatar address and nickname as soon as each is known (the brand panel).
class LoginUserObserver {
  public:
    virtual ~LoginUserObserver() = default;
    virtual void avatar_known(const std::string& /*avatar_address*/) {}
    virtual void nickname_known(const std::string& /*nickname*/) {}
};

// Looks up the login user's nickname and makes them `now_login_user`. Throws when the user
// cookies carry no QQ number or the nickname service gives no nickname.
void get_login_user_info(const SessionStore& session, ContentStore& store,
                         LoginUserObserver& observer);

// The post-login sequence: the login user (its failures reach the caller), the result directory
// (it reports its own failures and the sequence goes on), then the whole harvest.
HarvestOutcome run_post_login(const SessionStore& session, ContentStore& store,
                              LoginUserObserver& user_observer, HarvestObserver& harvest_observer,
                              const CancelToken& cancel);

}  // namespace kelpmoor
