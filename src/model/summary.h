// The figures the summary dashboard shows, read from one snapshot of the content store.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/content_store.h"

namespace kelpmoor {

struct Summary {
    std::size_t own_posts = 0;
    std::size_t guestbook = 0;
    std::size_t friends = 0;
    std::size_t forwards = 0;
    std::size_t others = 0;
    std::string earliest_post_time =
        "无";  // time text of the last own post (lists run newest first)
    std::string earliest_post_text = "无";
    std::string top_name = "无";
    std::vector<RankingEntry> ranking;
};

Summary summarize(const ContentData& data);

}  // namespace kelpmoor
