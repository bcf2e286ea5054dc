// Page arithmetic of the list views and the reading of a typed page number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpmoor {

// A page size below 1 counts as 1.
int effective_page_size(int items_per_page);

// floor((count - 1) / page size) + 1: the pages needed for `count` records, and 0 for none.
int total_pages(std::size_t count, int items_per_page);

// The positions [begin, end) of page `page` (from 1), cut off at the end of the list; a page
// beyond the end, or before the first, is empty.
struct PageSlice {
    std::size_t begin = 0;
    std::size_t end = 0;
};
PageSlice page_slice(std::size_t count, int items_per_page, int page);

// Reads a whole decimal number as typed into a page field: white space around, an optional sign,
// decimal digits of any script, single underscores between digits. Nothing when the text is not
// such a number; a number too large for 64 bits comes back clamped, still out of any page range.
std::optional<std::int64_t> read_page_number(std::string_view text);

}  // namespace kelpmoor
