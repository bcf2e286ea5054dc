/*
 * Prepares text and queries for the full-text index and finds the places to mark in a text.
 * search_tokens spaces out CJK characters for both the stored text and the query, which must agree
 * for phrases to match. search_words splits what the user typed, search_expression turns those
 * words into a query, and find_words searches the original text for them, working on byte offsets
 * throughout.
 */
#include "archive/search_text.h"

#include <algorithm>
#include <cstdint>

#include "model/utf8.h"
#include "model/white_space.h"

namespace kelpmoor {
namespace {

// Scripts written without spaces between words: CJK radicals to the unified ideographs (kana and
// bopomofo among them), Hangul, compatibility ideographs, half-width kana and the supplementary
// ideographs.
bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

char lower(char c) {
    // Bytes of multi-byte UTF-8 characters fall outside A to Z and pass unchanged, so comparing
    // byte by byte is sound.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t find_folded(std::string_view text, std::string_view word, std::size_t from) {
    const auto found =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), word.begin(),
                    word.end(), [](char a, char b) { return lower(a) == lower(b); });
    // The offset counts from the start of text, not from the position where the search began.
    return found == text.end() ? std::string_view::npos
                               : static_cast<std::size_t>(found - text.begin());
}

// Whether the tokenizer keeps anything of `tokens`: a letter, a digit or a CJK character (the
// index's own reading decides exactly; this only keeps an empty phrase out of the query).
bool holds_token(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length, valid] = decode_utf8(text, at);
        if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
            (c >= 'A' && c <= 'Z')) {
            return true;
        }
        at += length;
    }
    return false;
}

}  // namespace

std::string search_tokens(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length, valid] = decode_utf8(text, at);
        if (valid && is_cjk(c)) {
            // Neighbours get two spaces between them: "生日" becomes " 生  日 ". The tokenizer treats
            // a run of spaces as one separator.
            out += ' ';
            out.append(text.substr(at, length));
            out += ' ';
        } else {
            // Bytes that do not decode are copied as they are, so nothing of the text is lost.
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::vector<std::string> search_words(std::string_view query) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < query.size()) {
        if (const std::size_t space = white_space_length(query, at)) {
            at += space;
            continue;
        }
        std::size_t end = at;
        while (end < query.size() && white_space_length(query, end) == 0) ++end;
        // The word is never empty, because the character at its start was just found not to be
        // white space.
        words.emplace_back(query.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string search_expression(const std::vector<std::string>& words) {
    std::string expression;
    for (const std::string& word : words) {
        // A word of ASCII punctuation alone, such as "!!", would make an empty phrase, so it adds
        // no condition to the query.
        if (!holds_token(word)) continue;
        if (!expression.empty()) expression += " AND ";
        expression += '"';
        for (const char c : search_tokens(word)) {
            // A quote inside a quoted phrase is written twice. The words happ and a"b give "happ"
            // * AND "a""b" *, where the star outside the quotes makes the last token a prefix.
            if (c == '"') expression += '"';
            expression += c;
        }
        expression += "\" *";
    }
    return expression;
}

std::vector<TextRange> find_words(std::string_view text, const std::vector<std::string>& words) {
    std::vector<TextRange> ranges;
    for (const std::string& word : words) {
        // An empty word would match at every position.
        if (word.empty()) continue;
        // Restarting one byte after each match finds overlapping ones too: "aa" in "aaa" gives 0
        // to 2 and 1 to 3, joined below into 0 to 3.
        for (std::size_t at = find_folded(text, word, 0); at != std::string_view::npos;
             at = find_folded(text, word, at + 1)) {
            ranges.push_back({at, at + word.size()});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange& a, const TextRange& b) { return a.begin < b.begin; });
    std::vector<TextRange> joined;
    for (const TextRange& range : ranges) {
        // Sorted by begin, a range can only meet the last one joined. Ranges that merely touch are
        // merged as well: 0 to 2 and 2 to 4 become 0 to 4.
        if (!joined.empty() && range.begin <= joined.back().end) {
            // The larger end is kept because a range may lie wholly inside the one before it.
            joined.back().end = std::max(joined.back().end, range.end);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

}  // namespace kelpmoor
