// Plain, case-sensitive substring search and removal over UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor {

// The first occurrence of `needle` in `text` at or after `from`, or npos. The empty needle occurs
// everywhere.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);

inline bool contains(std::string_view text, std::string_view needle) {
    return find_text(text, needle) != std::string_view::npos;
}

// Deletes each non-overlapping occurrence of `needle`, scanning once from left to right without
// rescanning what a deletion joins. Deleting the empty text changes nothing. Returns whether
// anything was deleted.
bool remove_every(std::string& text, std::string_view needle);

}  // namespace kelpmoor
