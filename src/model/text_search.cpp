#include "model/text_search.h"

#include <cstring>

namespace kelpmoor {

// Keys on the needle's last byte: in UTF-8 Chinese text that is a continuation byte, far rarer
// than the lead byte that a search for the first byte stops at.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t m = needle.size();
    if (m == 0) return from <= text.size() ? from : std::string_view::npos;
    const char* const base = text.data();
    const char last = needle[m - 1];
    for (std::size_t end = from + m - 1; end < text.size(); ++end) {
        const void* hit = std::memchr(base + end, last, text.size() - end);
        if (!hit) break;
        end = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (std::memcmp(base + end - (m - 1), needle.data(), m - 1) == 0) return end - (m - 1);
    }
    return std::string_view::npos;
}

bool remove_every(std::string& text, std::string_view needle) {
    if (needle.empty()) return false;
    std::size_t found = find_text(text, needle);
    if (found == std::string_view::npos) return false;
    // Deleting only shrinks the text, so each kept piece moves left over text already scanned.
    char* const data = text.data();
    std::size_t write = found;
    std::size_t read = found + needle.size();
    while ((found = find_text(text, needle, read)) != std::string_view::npos) {
        std::memmove(data + write, data + read, found - read);
        write += found - read;
        read = found + needle.size();
    }
    std::memmove(data + write, data + read, text.size() - read);
    text.resize(write + (text.size() - read));
    return true;
}

}  // namespace kelpmoor
