// The login user of a completed QR login: the nickname lookup that names them, and the brand
// panel's avatar and name as soon as each is known.
#pragma once

#include <string>

#include "model/cancel_token.h"
#include "model/records.h"
#include "service/session_store.h"

namespace kelpmoor {

// Receives the login user's avatar address and nickname as soon as each is known (the brand panel).
class LoginUserObserver {
  public:
    virtual ~LoginUserObserver() = default;
    virtual void avatar_known(const std::string& /*avatar_address*/) {}
    virtual void nickname_known(const std::string& /*nickname*/) {}
};

// Looks up the nickname of the QQ number in the user cookies and gives the login user, whom the
// caller makes `now_login_user`. Throws when the user cookies carry no QQ number or the nickname
// service gives no nickname.
UserPtr get_login_user_info(const SessionStore& session, LoginUserObserver& observer,
                            const CancelToken& cancel = {});

}  // namespace kelpmoor
