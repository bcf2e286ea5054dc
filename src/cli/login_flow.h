// The QR login on the command line: the code drawn in the terminal and saved as a picture, then
// status polls until the login ends.
#pragma once

#include <chrono>
#include <functional>

#include "cli/console.h"
#include "cli/interrupts.h"
#include "model/content_store.h"
#include "service/session_store.h"

namespace kelpmoor::cli {

struct LoginSettings {
    std::chrono::milliseconds poll_interval{2000};  // from the end of one poll to the next
    std::chrono::seconds timeout{300};              // how long to wait for a scan at most
};

enum class LoginOutcome { logged_in, failed, interrupted };

// Fetches and shows a QR code, then polls it. The poll that sees the login succeed completes
// it and runs `post_login` on this thread before it returns.
LoginOutcome log_in_by_qr(SessionStore& session, ContentStore& store, const LoginSettings& settings,
                          Console& console, Interrupts& interrupts,
                          const std::function<void()>& post_login);

}  // namespace kelpmoor::cli
