// QQ's QR-code login for the QZone web application: the QR fetch, one status poll, and the
// completion that turns a successful poll into the user cookies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/cancel_token.h"
#include "service/http_client.h"
#include "service/session_store.h"

namespace kelpmoor {

inline constexpr const char* kStatusWaiting = "二维码状态：等待扫描";
inline constexpr const char* kStatusNotExpired = "二维码状态：未失效";
inline constexpr const char* kStatusConfirming = "二维码状态：认证中";
inline constexpr const char* kStatusExpired = "二维码状态：已失效";
inline constexpr const char* kStatusRefused = "二维码状态：已拒绝";
inline constexpr const char* kStatusLoggedIn = "二维码状态：已登录";

// A status text is final when it says the code was used, refused or expired: no poll changes it
// any more.
bool is_final_status(std::string_view status_text);

// Fetches a QR picture, stores its "qrsig" cookie in the session and returns the picture as
// base64; failures are logged and give no picture, leaving the stored signature as it was.
std::optional<std::string> QR(SessionStore& session, const CancelToken& cancel = {});

// The login that a poll belongs to. It hears the status text before any completion starts and
// decides whether this poll may complete the login; what the completion stores goes through it,
// so a login that has ended takes none of it.
class PollOwner {
  public:
    virtual ~PollOwner() = default;
    // The status text that the poll's answer selected.
    virtual void status_read(const std::string& status_text) = 0;
    // True for the one poll that may complete the login.
    virtual bool claim_completion() = 0;
    // Each stores its value; false when the login has ended, which ends the poll silently.
    virtual bool store_qzone_link(const std::string& link) = 0;
    virtual bool store_user_cookies(const CookieMap& cookies) = 0;
    // The post-login sequence; what it throws is reported as a problem of the login process.
    virtual void post_login() = 0;
};

struct PollOutcome {
    std::optional<std::string> status_text;  // nullopt: the status stays as it was
    bool logged_in = false;                  // this poll completed the login
};

// One QR status poll with the session's current QR signature: the answer's status text goes to
// the owner first; a success that the owner lets this poll claim is completed (the completion
// address, the completion request, the user cookies, the welcome) and followed by the owner's
// post-login sequence on this thread. Failures are logged.
PollOutcome update_qr_code_status(const SessionStore& session, PollOwner& owner,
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
// The signature is percent-encoded; the uin goes in as it is (the caller checks it).
std::string completion_address(std::string_view raw_uin, std::string_view signature);

}  // namespace kelpmoor
