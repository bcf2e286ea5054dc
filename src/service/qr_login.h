// QQ's QR-code login for the QZone web application: the QR fetch, one status poll, and the
// completion that turns a successful poll into the user cookies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/cancel_token.h"
#include "model/content_store.h"
#include "service/session_store.h"

namespace kelpmoor {

inline constexpr const char* kStatusWaiting = "二维码状态：等待扫描";
inline constexpr const char* kStatusNotExpired = "二维码状态：未失效";
inline constexpr const char* kStatusConfirming = "二维码状态：认证中";
inline constexpr const char* kStatusExpired = "二维码状态：已失效";
inline constexpr const char* kStatusRefused = "二维码状态：已拒绝";
inline constexpr const char* kStatusLoggedIn = "二维码状态：已登录";

// Fetches a QR picture, stores its "qrsig" cookie in the session and returns the picture as
// base64; failures are logged and give no picture, leaving the stored signature as it was.
std::optional<std::string> QR(SessionStore& session, const CancelToken& cancel = {});

struct PollResult {
    std::optional<std::string> status_text;  // nullopt: the status stays as it was
    bool logged_in = false;                  // this poll completed the login
};

// One QR status poll. On success it completes the login (once per login), stores the user
// cookies and the completion address, and then runs `post_login` on this thread.
PollResult update_qr_code_status(SessionStore& session, ContentStore& store,
                                 const std::function<void()>& post_login,
                                 const CancelToken& cancel = {});

// The pieces of the protocol, exposed for tests.
std::string encoded_login_success_address();
std::string qr_fetch_address();
// Unix time in seconds as the shortest decimal that reads back as the same double, never in
// exponent form, with ".0" after a whole number.
std::string action_time_text(double unix_seconds);
std::string qr_poll_address(std::uint32_t token, std::string_view time_text);
// The status text that a poll answer selects, or nullopt when it names none of the phrases.
std::optional<std::string> status_text_for(std::string_view body);
// What follows the first "ptsigx=" up to the next "&" on the same line; nullopt when none.
std::optional<std::string> login_signature(std::string_view body);
std::string completion_address(std::string_view raw_uin, std::string_view signature);

}  // namespace kelpmoor
