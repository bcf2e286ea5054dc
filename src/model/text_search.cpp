#include "model/text_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

bool remove_every(std::string& text, std::string_view needle, std::vector<TextCut>* cuts) {
    if (needle.empty()) return false;
    std::size_t found = find_text(text, needle);
    if (found == std::string_view::npos) return false;
    // Deleting only shrinks the text, so each kept piece moves left over text already scanned.
    char* const data = text.data();
    std::size_t write = found;
    std::size_t read = found + needle.size();
    if (cuts) cuts->push_back({write, needle.size()});
    while ((found = find_text(text, needle, read)) != std::string_view::npos) {
        std::memmove(data + write, data + read, found - read);
        write += found - read;
        read = found + needle.size();
        if (cuts) cuts->push_back({write, needle.size()});
    }
    std::memmove(data + write, data + read, text.size() - read);
    text.resize(write + (text.size() - read));
    return true;
}

NeedleSet::NeedleSet(std::array<std::string_view, 3> needles) : needles_(needles) {
    for (unsigned k = 0; k < needles_.size(); ++k) {
        if (needles_[k].size() >= 2) {
            long_needles_ |= 1u << k;
            leads_[k] = {needles_[k][0], needles_[k][1]};
        }
    }
}

unsigned NeedleSet::occurring(std::string_view text) const {
    unsigned found = 0;
    // Needles of one byte or none are settled at once; the longer ones are looked for together.
    for (unsigned k = 0; k < needles_.size(); ++k) {
        const std::string_view needle = needles_[k];
        if (needle.size() < 2 &&
            (needle.empty() || text.find(needle[0]) != std::string_view::npos)) {
            found |= 1u << k;
        }
    }
    const char* const data = text.data();
    const std::size_t size = text.size();
    // Checks the starting places flagged in `candidates`, counted from `at`, where some needle's
    // first two bytes may stand, against every needle still missing.
    const auto check = [&](std::size_t at, unsigned candidates) {
        while (candidates != 0) {
            const std::size_t start = at + static_cast<unsigned>(std::countr_zero(candidates));
            candidates &= candidates - 1;
            for (unsigned k = 0; k < needles_.size(); ++k) {
                const std::string_view needle = needles_[k];
                if (((long_needles_ & ~found) >> k) & 1 && data[start] == leads_[k][0] &&
                    data[start + 1] == leads_[k][1] && needle.size() <= size - start &&
                    std::memcmp(data + start + 2, needle.data() + 2, needle.size() - 2) == 0) {
                    found |= 1u << k;
                }
            }
        }
    };
    std::size_t at = 0;
#ifdef __SSE2__
    // A needle that is not looked for has two zero bytes for its start; what they flag is
    // checked and dropped like any other place.
    const __m128i first0 = _mm_set1_epi8(leads_[0][0]);
    const __m128i second0 = _mm_set1_epi8(leads_[0][1]);
    const __m128i first1 = _mm_set1_epi8(leads_[1][0]);
    const __m128i second1 = _mm_set1_epi8(leads_[1][1]);
    const __m128i first2 = _mm_set1_epi8(leads_[2][0]);
    const __m128i second2 = _mm_set1_epi8(leads_[2][1]);
    const auto candidates_in = [&](const char* block) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
        const __m128i hits0 =
            _mm_and_si128(_mm_cmpeq_epi8(here, first0), _mm_cmpeq_epi8(next, second0));
        const __m128i hits1 =
            _mm_and_si128(_mm_cmpeq_epi8(here, first1), _mm_cmpeq_epi8(next, second1));
        const __m128i hits2 =
            _mm_and_si128(_mm_cmpeq_epi8(here, first2), _mm_cmpeq_epi8(next, second2));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(hits0, hits1), hits2)));
    };
    for (; at + 17 <= size && (long_needles_ & ~found) != 0; at += 16) {
        if (const unsigned candidates = candidates_in(data + at)) check(at, candidates);
    }
    // The last starting places, read from a copy padded with zeros; a place needs two bytes.
    if (at + 2 <= size && (long_needles_ & ~found) != 0) {
        alignas(16) char tail[32] = {};
        std::memcpy(tail, data + at, size - at);
        check(at, candidates_in(tail) & ((1u << (size - at - 1)) - 1));
    }
#else
    // Every place is a candidate, sixteen at a time.
    for (; at + 2 <= size && (long_needles_ & ~found) != 0; at += 16) {
        const std::size_t places = std::min<std::size_t>(16, size - at - 1);
        check(at, (1u << places) - 1);
    }
#endif
    return found;
}

}  // namespace kelpmoor
