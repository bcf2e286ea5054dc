// One login attempt, from the QR code of one login page on. Polls, the completion claim, the
// post-login sequence and the harvest carry its ticket; a ticket that is no longer current (a newer
// login page, a logout) stops at its next check and never writes into the newer login's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/cancel_token.h"

namespace kelpmoor {

class LoginTicket {
  public:
    LoginTicket() = default;

    // 0 for a ticket that was never handed out.
    std::uint64_t id() const;
    // Cancelled when the ticket ends: its running requests abort and its waits end at once.
    const CancelToken& cancel() const;
    bool ended() const { return cancel().cancelled(); }

    // The login page's status text ("二维码状态：等待扫描", ...): the page's state, written by
    // its polls and refreshes and read by its poll loop.
    std::string status_text() const;

  private:
    friend class LoginSession;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kelpmoor
