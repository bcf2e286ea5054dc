// How the archive's search reads text. Chinese has no spaces between words, so every Chinese,
// Japanese or Korean character is a token of its own and a query is a phrase of consecutive
// tokens: "生日" finds "祝你生日快乐" and a single "猫" finds every cat. Other scripts keep their
// words (SQLite's unicode61 rules: letters and digits, case folded); a query word matches the
// start of a word there ("happ" finds "happy"). Every query word must then occur as it was typed
// (letters of A to Z in either case) in the item's text or comment; those places are the marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpmoor {

// The text as the search index stores it: a space on each side of every CJK character.
std::string search_tokens(std::string_view text);

// The words of a query, split at white space; empty when it holds none.
std::vector<std::string> search_words(std::string_view query);

// The full-text query for `words`: each word a prefix phrase of its tokens, all of them required.
// Empty when no word holds a token.
std::string search_expression(const std::vector<std::string>& words);

struct TextRange {
    std::size_t begin = 0;  // byte offsets into the text
    std::size_t end = 0;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Every place where one of `words` occurs in `text` (A to Z matched in either case), in order,
// overlapping places joined.
std::vector<TextRange> find_words(std::string_view text, const std::vector<std::string>& words);

}  // namespace kelpmoor
