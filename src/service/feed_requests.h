// Feed pages through the QZone feed proxy, and the probe that finds how far the feed reaches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/cancel_token.h"
#include "service/http_client.h"
#include "service/session_store.h"

namespace kelpmoor {

// One feed page of up to `count` items from offset `start`, whatever its status; nullopt on a
// transport failure. Throws std::runtime_error, before sending, when the session holds no usable
// user cookies.
std::optional<HttpResponse> get_message(const SessionStore& session, std::int64_t start,
                                        std::int64_t count, const CancelToken& cancel = {});

struct CountProbeResult {
    std::int64_t count = 0;  // the largest offset that still held items, -1 for none
    bool failed = false;     // a probe failed or was cancelled: `count` is only an estimate
    int probes = 0;          // feed pages requested
};

// Bisects the offset with feed pages of 10 items; failures end it with the current estimate.
CountProbeResult get_message_count_ex(const SessionStore& session, const CancelToken& cancel = {});
std::int64_t get_message_count(const SessionStore& session, const CancelToken& cancel = {});

// The query of a feed page request, without the leading "?".
std::string feed_query(std::string_view uin, std::int64_t start, std::int64_t count,
                       std::uint32_t token);

}  // namespace kelpmoor
