// Feed pages through the QZone feed proxy, and the probe that finds how far the feed reaches.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cancel_token.h"
#include "service/feed_answer.h"
#include "service/feed_pacing.h"
#include "service/http_client.h"
#include "service/session_store.h"

namespace kelpmoor {

// One feed page of up to `count` items from offset `start`, whatever its status; nullopt on a
// transport failure. Throws std::runtime_error, before sending, when the session holds no usable
// user cookies.
std::optional<HttpResponse> get_message(const SessionStore& session, std::int64_t start,
                                        std::int64_t count, const CancelToken& cancel = {});

// The pauses before the second and later tries of a failed feed request; a cancel ends a pause.
using RetryPauses = std::vector<std::chrono::milliseconds>;
inline const RetryPauses kDefaultRetryPauses{std::chrono::seconds(2), std::chrono::seconds(6)};

// How a feed answer's bytes become text: as UTF-8 whatever the answer declares (each ill-formed
// sequence read as U+FFFD, and the answer marked repaired), or in the character set it declares.
enum class BodyReading { utf8, declared_charset };

struct CheckedFeedPage {
    FeedVerdict verdict = FeedVerdict::failed;  // after every try; a cancel leaves it failed
    std::string text;                           // the body as text, when good
    std::string error;                          // why the last try failed
    int tries = 0;
    bool repaired = false;  // the body held bytes that are not UTF-8, read as U+FFFD
    std::optional<std::chrono::seconds> retry_after;  // a throttled answer's Retry-After
};

// A feed page that only counts when the answer is good. It waits `pacing`'s pause first; a
// failed try is made again after each of `pauses`, a throttled one after each of the pacing's
// longer waits (each said at WARNING), and an answer still throttled after them fails. A refused
// login or a session without user cookies ends it at once, and a cancel ends every wait.
CheckedFeedPage fetch_checked_feed_page(const SessionStore& session, std::int64_t start,
                                        std::int64_t count, BodyReading reading,
                                        const RetryPauses& pauses, const CancelToken& cancel,
                                        FeedPacing& pacing);

struct CountProbeResult {
    std::int64_t count = 0;       // the largest offset that still held items, -1 for none
    bool failed = false;          // a probe failed or was cancelled: `count` is only an estimate
    bool login_rejected = false;  // the service refused the login: nothing more can be read
    int probes = 0;               // feed pages requested, tries included
};

// Whether a probe's good answer says its offset still holds feed items.
bool probe_finds_items(std::string_view text);

// Bisects the offset with feed pages of 10 items; a probe that still fails after its tries ends
// it with the current estimate. A harvest passes its pacing, so that its pages go on at the pace
// the probe left.
CountProbeResult get_message_count_ex(const SessionStore& session, const CancelToken& cancel = {},
                                      const RetryPauses& pauses = kDefaultRetryPauses,
                                      FeedPacing* pacing = nullptr);
std::int64_t get_message_count(const SessionStore& session, const CancelToken& cancel = {});

// The query of a feed page request, without the leading "?".
std::string feed_query(std::string_view uin, std::int64_t start, std::int64_t count,
                       std::uint32_t token);

}  // namespace kelpmoor
