// The QR login on the command line: the code drawn in the terminal and saved as a picture, then
// the session's status polls until the login ends.
#pragma once

#include <chrono>
#include <optional>

#include "cli/console.h"
#include "session/login_session.h"

namespace kelpmoor::cli {

struct LoginSettings {
    std::chrono::milliseconds poll_interval{2000};  // from the end of one poll to the next
    std::chrono::seconds timeout{300};              // how long to wait for a scan at most
};

enum class LoginOutcome { logged_in, failed, interrupted };

struct LoginResult {
    LoginOutcome outcome = LoginOutcome::failed;
    std::optional<HarvestOutcome> harvest;  // set when the post-login sequence reached the harvest
};

// Starts a login, shows its QR code and polls it. The poll that sees the login succeed completes
// it and runs the post-login sequence, harvest included, on this thread before it returns. A
// login whose ticket ends meanwhile (an interrupt logs out) is `interrupted`.
LoginResult log_in_by_qr(LoginSession& login, const LoginSettings& settings, Console& console,
                         SessionObserver& observer);

}  // namespace kelpmoor::cli
