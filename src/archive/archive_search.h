// Full-text search over the texts and comments of every archived item (search_text.h says how
// text is read): the matching items newest first, then each page of them read with the places
// that matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/search_text.h"
#include "model/records.h"

namespace kelpmoor {

struct SearchResults {
    std::vector<std::string> words;      // the query's words
    std::vector<std::int64_t> item_ids;  // newest first; items without a time last
};

// The items whose text or comment holds every word of `query`. An empty query finds nothing.
// Throws ArchiveError.
SearchResults search_archive(Archive& archive, std::string_view query);

struct SearchHit {
    std::int64_t item_id = 0;
    MessagePtr message;                    // the item as the lists show it (cleaned)
    std::vector<TextRange> content_marks;  // in message->content
    std::vector<TextRange> comment_marks;  // in message->comment->content
};

// The hits `first` to `first + count - 1` of `results` (fewer at the end), each item with the edit
// cleaning makes for the archive's account, its marks moved to the edited text. A mark cleaning
// cut into keeps what remains of it; one it deleted whole is gone, so an item found only by a
// deleted piece (the account's name) stays a hit without a mark there. Throws ArchiveError.
std::vector<SearchHit> read_hits(Archive& archive, const SearchResults& results, std::size_t first,
                                 std::size_t count);

}  // namespace kelpmoor
