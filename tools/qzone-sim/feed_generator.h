// Deterministic QZone feed pages in the escaped JSONP form the feed service answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/date_time.h"

namespace kelpmoor::sim {

struct FeedOptions {
    std::size_t total_items = 0;  // the feed's length
    std::uint64_t seed = 1;       // same options, same bytes
    std::string login_uin = "10001";
    std::string login_name = "测试用户";
    std::string picture_root = "http://127.0.0.1";  // scheme and host of picture addresses
    DateTime now{2024, 6, 15, 12, 0};  // the moment the display times are written against
};

// The body of the feed page at `offset` for up to `count` items. A page past the end of the feed
// holds no item and no "img".
std::string generate_feed_page(const FeedOptions& options, std::size_t offset, std::size_t count);

// The markup of one item (unescaped HTML), as it stands inside a page.
std::string generate_item_markup(const FeedOptions& options, std::size_t index);

// Wraps item markup in the escaped JSONP envelope of a feed page.
std::string wrap_feed_page(const std::string& items_markup);

}  // namespace kelpmoor::sim
