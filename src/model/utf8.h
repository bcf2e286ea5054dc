// Reading and writing UTF-8 one code point at a time, with the one repair rule that the decoder,
// the hashes, response bodies and the exports share: each maximal ill-formed sequence (the longest
// start of a well-formed sequence that breaks off, or else one byte) reads as one U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor {

inline constexpr char32_t replacement_character = U'\uFFFD';
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct CodePoint {
    char32_t value;      // U+FFFD for an ill-formed sequence
    std::size_t length;  // bytes taken from the text, 1 to 4
    bool valid;          // false for an ill-formed sequence
};

// The code point that starts at byte `pos` (< text.size()).
inline CodePoint decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) -> unsigned {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    unsigned low = 0x80;   // the second byte's range excludes overlong forms, surrogates and
    unsigned high = 0xBF;  // values above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {replacement_character, 1, false};
    }
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte(i);
        const unsigned min = i == 1 ? low : 0x80;
        const unsigned max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return {replacement_character, i, false};
        value = (value << 6) | (next & 0x3Fu);
    }
    return {value, length, true};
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
bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace kelpmoor
