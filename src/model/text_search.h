// Plain, case-sensitive substring search and removal over UTF-8 text.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpmoor {

// The first occurrence of `needle` in `text` at or after `from`, or npos. The empty needle occurs
// everywhere.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);

inline bool contains(std::string_view text, std::string_view needle) {
    return find_text(text, needle) != std::string_view::npos;
}

// A deletion from a text: `length` bytes at `at`, counted in the text as the deletions before it
// left it.
struct TextCut {
    std::size_t at = 0;
    std::size_t length = 0;
};

// Deletes each non-overlapping occurrence of `needle`, scanning once from left to right without
// rescanning what a deletion joins, and appends each deletion to `cuts` when given. Deleting the
// empty text changes nothing. Returns whether anything was deleted.
bool remove_every(std::string& text, std::string_view needle, std::vector<TextCut>* cuts = nullptr);

// Which of up to three needles occur in a text, found in one scan: where a needle's first two
// bytes stand, sixteen starting places at a time with SSE2. The needles' bytes must outlive the
// set.
class NeedleSet {
  public:
    explicit NeedleSet(std::array<std::string_view, 3> needles);

    // Bit k is set when needles[k] occurs in `text` (the empty needle occurs everywhere).
    unsigned occurring(std::string_view text) const;

  private:
    std::array<std::string_view, 3> needles_;
    unsigned long_needles_ = 0;                   // bit k: needles[k] has two bytes or more
    std::array<std::array<char, 2>, 3> leads_{};  // the first two bytes of each such needle
};

}  // namespace kelpmoor
