// Finding where a run of bytes that a document takes as they are ends: eight bytes are looked at
// at once while they are ASCII, and Chinese text goes a three-byte character at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/utf8.h"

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

// The end of the longest run from `p` of well-formed UTF-8 in which no ASCII byte is a stop:
// `attention` flags (as zero_bytes does) every byte of a word that is not ASCII or is a stop,
// `stop` tells an ASCII byte that is one.
template <class Attention, class Stop>
const unsigned char* plain_utf8_end(const unsigned char* p, const unsigned char* end,
                                    Attention&& attention, Stop&& stop) {
    while (p < end) {
        if (end - p >= 8) {
            const std::uint64_t mask = attention(load8(p));
            if (mask == 0) {
                p += 8;
                continue;
            }
            p += bytes_before_flag(mask);
        }
        const unsigned c = *p;
        if (c < 0x80) {
            if (stop(c)) return p;
            ++p;
            continue;
        }
        if (end - p >= 3 && common_three_bytes(p)) {
            p += 3;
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
