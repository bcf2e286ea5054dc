// Whether an answer of the feed service is usable: the service's JSONP
// `_Callback({code:0,...})` with a success code, a refusal of the login, a request to slow down,
// or a failed request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpmoor {

enum class FeedVerdict {
    good,            // status 200 and code 0
    login_rejected,  // the service no longer accepts the login
    throttled,       // the service asks us to slow down (HTTP 429, a 503 naming Retry-After, or its
                     // busy code): wait longer
    failed,          // anything else: the request must be tried again or counted as failed
};

struct FeedAnswerCheck {
    FeedVerdict verdict = FeedVerdict::failed;
    std::string error;  // why it is not good, for the log; empty when good
};

// The code the service's answer names as its first members: the member "code" of the object
// passed to the callback, written with or without quotes around its name. Nothing when the text
// does not start as such an answer (leading white space aside).
std::optional<long long> jsonp_code(std::string_view text);

// The feed service's code for a login it does not accept (the session expired or was revoked).
inline constexpr long long kLoginRejectedCode = -3000;
// The feed service's code for "使用人数过多，请稍后再试": too many requests, come back later.
inline constexpr long long kThrottledCode = -10001;

// Checks an answer's status and its body read as text; a good body also ends as the call ends,
// so an answer cut short is not taken for a short page. A 503 is an overload to wait out when it
// names when to come back (`retry_after`), and an ordinary failure when it does not.
FeedAnswerCheck check_feed_answer(long status, std::string_view text, bool retry_after = false);

}  // namespace kelpmoor
