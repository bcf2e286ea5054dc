// The small outside lookups: the nickname of a QQ number, the quote of the day and the
// announcement shown at start.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/cancel_token.h"

namespace kelpmoor {

// The nickname service's parsed answer for a QQ number, whatever the status. Throws on a
// transport failure, an answer that is not JSON, or a `uin` that is not a QQ number.
nlohmann::json lookup_nickname(std::string_view uin, const CancelToken& cancel = {});

// The text at "data", "nickname" of a nickname answer; throws when there is none or it is empty.
std::string nickname_from(const nlohmann::json& answer);

struct Quote {
    std::string hitokoto;
    std::string from;
};

inline constexpr const char* kFixedQuote = "故地重游就像是刻舟求剑，但只有那年胜过年年";
inline constexpr const char* kFixedQuoteSource = "互联网";
inline constexpr const char* kAnnouncementFallback =
    "获取公告失败，直接点击右侧获取内容即可正常获取";

// The quote and source of a quote service answer; nothing when the answer is not usable.
std::optional<Quote> quote_from_answer(long status, std::string_view body);

// A quote and its source, or the fixed quote whenever the service gives no usable answer.
Quote get_hitokoto(const CancelToken& cancel = {});

// The announcement text, or the fixed fallback text when it cannot be fetched.
std::string fetch_announcement(const CancelToken& cancel = {});

}  // namespace kelpmoor
