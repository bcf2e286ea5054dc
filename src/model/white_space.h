// The one set of white-space characters: Unicode White_Space plus the information separators
// U+001C to U+001F (29 characters). The no-break space and the ideographic space belong to it; the
// zero-width space and U+FEFF do not.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpmoor {

// The byte length of the white-space character that begins at byte `at` of UTF-8 `text`, or 0.
inline std::size_t white_space_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) -> unsigned {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return (lead >= 0x09 && lead <= 0x0D) || (lead >= 0x1C && lead <= 0x20) ? 1 : 0;
    switch (lead) {
        case 0xC2:  // U+0085, U+00A0
            return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
        case 0xE1:  // U+1680
            return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
        case 0xE2:  // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
            if (byte(1) == 0x80) {
                const unsigned last = byte(2);
                return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 ||
                               last == 0xAF
                           ? 3
                           : 0;
            }
            return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;
        case 0xE3:  // U+3000
            return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

// Whether `byte` may begin a white-space character (a continuation byte never does).
inline constexpr bool may_begin_white_space(unsigned char byte) {
    return (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20) || byte == 0xC2 ||
           byte == 0xE1 || byte == 0xE2 || byte == 0xE3;
}

}  // namespace kelpmoor
