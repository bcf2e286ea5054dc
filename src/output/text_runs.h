// Finding where a run of bytes that a document takes as they are ends: eight bytes are looked at
// at once while they are ASCII, and Chinese text goes a three-byte character at a time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelpmoor::text_runs {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The high bit of each byte of `word` that is zero (exact for the first such byte in memory on a
// little-endian machine; a later byte may be flagged wrongly after a borrow).
inline std::uint64_t zero_bytes(std::uint64_t word) {
    return (word - kOnes) & ~word & kHighs;
}

inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
    return zero_bytes(word ^ (byte * kOnes));
}

inline std::uint64_t bytes_below(std::uint64_t word, unsigned char bound) {
    return (word - bound * kOnes) & ~word & kHighs;
}

// How many bytes come before the first byte flagged in `mask` (not zero); on a big-endian
// machine nothing is skipped and the caller looks at each byte.
inline unsigned bytes_before_flag(std::uint64_t mask) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<unsigned>(std::countr_zero(mask)) / 8;
    } else {
        return 0;
    }
}

// A three-byte sequence led by E1 to EC or EE to EF is well-formed whenever its two continuation
// bytes are; most Chinese characters are such a sequence.
inline bool common_three_bytes(const unsigned char* p) {
    return (p[0] & 0xF0) == 0xE0 && p[0] != 0xE0 && p[0] != 0xED && (p[1] & 0xC0) == 0x80 &&
           (p[2] & 0xC0) == 0x80;
}

// Whether the first six of eight bytes are two such sequences, looked at together.
inline bool two_common_three_bytes(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t shape = 0x0000C0C0F0C0C0F0;  // lead E0 to EF, then 80 to BF twice
        constexpr std::uint64_t shaped = 0x00008080E08080E0;
        constexpr unsigned excluded =
            1u << 0x0 | 1u << 0xD;  // E0 and ED need a narrower second byte
        return (word & shape) == shaped && ((excluded >> (word & 0xF)) & 1) == 0 &&
               ((excluded >> ((word >> 24) & 0xF)) & 1) == 0;
    } else {
        return false;
    }
}

// The bytes a scan stops at: any of `equal`, each below `below` (none when zero) and, with
// `non_ascii`, every byte from 0x80 on.
struct ByteSet {
    std::array<unsigned char, 4> equal{};
    std::size_t equal_count = 0;
    unsigned char below = 0;
    bool non_ascii = false;

    constexpr bool has(unsigned char c) const {
        for (std::size_t i = 0; i < equal_count; ++i) {
            if (c == equal[i]) return true;
        }
        return c < below || (non_ascii && c >= 0x80);
    }
};

// The first byte of the set, or `end`: sixteen bytes at a time where the processor has SSE2, else
// eight.
template <ByteSet set>
const unsigned char* find_first(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i marks = _mm_setzero_si128();
        for (std::size_t i = 0; i < set.equal_count; ++i) {
            marks = _mm_or_si128(
                marks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(set.equal[i]))));
        }
        // Compared as signed bytes, every byte from 0x80 on is below any bound.
        if constexpr (set.below != 0) {
            static_assert(set.non_ascii, "a bound alone would also stop at every non-ASCII byte");
            marks = _mm_or_si128(
                marks, _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(set.below))));
        } else if constexpr (set.non_ascii) {
            marks = _mm_or_si128(marks, _mm_cmplt_epi8(bytes, _mm_setzero_si128()));
        }
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(marks));
        if (found != 0) return p + std::countr_zero(found);
    }
#else
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load8(p);
        std::uint64_t marks = set.non_ascii ? word & kHighs : 0;
        for (std::size_t i = 0; i < set.equal_count; ++i) marks |= bytes_equal(word, set.equal[i]);
        if (set.below != 0) marks |= bytes_below(word, set.below);
        if (marks != 0) {
            p += bytes_before_flag(marks);
            break;
        }
    }
#endif
    for (; p < end; ++p) {
        if (set.has(*p)) return p;
    }
    return end;
}

// The end of the longest run from `p` of well-formed UTF-8 in which no ASCII byte is in `stops`
// (a set that holds every non-ASCII byte).
template <ByteSet stops>
const unsigned char* plain_utf8_end(const unsigned char* p, const unsigned char* end) {
    while ((p = find_first<stops>(p, end)) < end) {
        if (*p < 0x80) return p;
        if (end - p >= 3 && common_three_bytes(p)) {
            p += 3;
            while (end - p >= 8 && two_common_three_bytes(load8(p))) p += 6;
            while (end - p >= 3 && common_three_bytes(p)) p += 3;
            continue;
        }
        const CodePoint step = decode_utf8(
            std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)),
            0);
        if (!step.valid) return p;
        p += step.length;
    }
    return end;
}

}  // namespace kelpmoor::text_runs
