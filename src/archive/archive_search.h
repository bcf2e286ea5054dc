// Full-text search over the texts and comments of every archived item (search_text.h says how
// text is read), newest first, with the places that matched.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/search_text.h"
#include "model/records.h"

namespace kelpmoor {

struct SearchHit {
    std::int64_t item_id = 0;
    MessagePtr message;                    // the item as the archive keeps it
    std::vector<TextRange> content_marks;  // in message->content
    std::vector<TextRange> comment_marks;  // in message->comment->content
};

// The items whose text or comment holds every word of `query`, newest first (items without a
// time last, then by the order they were archived, the latest first). An empty query finds
// nothing. Throws ArchiveError.
std::vector<SearchHit> search_archive(Archive& archive, std::string_view query);

}  // namespace kelpmoor
