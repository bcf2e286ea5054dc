// Reading and writing UTF-8 one code point at a time, with one rule for malformed input: every
// byte that does not begin a well-formed sequence counts as one code point U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor {

inline constexpr char32_t replacement_character = U'\uFFFD';

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes taken from the text, 1 to 4
};

// The code point that starts at byte `pos` (< text.size()).
inline CodePoint decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) -> unsigned {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    const auto continuation = [](unsigned b) { return (b & 0xC0u) == 0x80u; };
    const unsigned lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    const CodePoint malformed{replacement_character, 1};
    if (lead < 0xC2 || lead > 0xF4) return malformed;
    const unsigned b1 = byte(1);
    if (lead < 0xE0) {
        if (!continuation(b1)) return malformed;
        return {((lead & 0x1Fu) << 6) | (b1 & 0x3Fu), 2};
    }
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (b1 < low || b1 > high) return malformed;
    const unsigned b2 = byte(2);
    if (!continuation(b2)) return malformed;
    if (lead < 0xF0) {
        return {((lead & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu), 3};
    }
    const unsigned b3 = byte(3);
    if (!continuation(b3)) return malformed;
    return {((lead & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((b2 & 0x3Fu) << 6) | (b3 & 0x3Fu), 4};
}

// Appends `value` (at most U+10FFFF) as UTF-8.
inline void append_utf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// Whether every byte of `text` belongs to a well-formed sequence.
inline bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            ++pos;
            continue;
        }
        const CodePoint cp = decode_utf8(text, pos);
        if (cp.value == replacement_character && cp.length == 1) return false;
        pos += cp.length;
    }
    return true;
}

// `text` with every malformed byte replaced by U+FFFD; the number of code points stays the same.
inline std::string sanitized_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_utf8(text, pos);
        if (cp.value == replacement_character && cp.length == 1) {
            append_utf8(out, replacement_character);
        } else {
            out.append(text.substr(pos, cp.length));
        }
        pos += cp.length;
    }
    return out;
}

}  // namespace kelpmoor
