/*
 * Copies a text step by step into well-formed UTF-8: each step measures one character or broken
 * sequence, and the loop copies it or substitutes one replacement.
 */
#include "model/utf8_text.h"

namespace kelpmoor {

Utf8Step utf8_step(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {1, true};

    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte depends on the lead byte
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they end in the one-byte failure below, like
    // stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {1, false};
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) return {i, false};
        const unsigned char next = byte(pos + i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        // The offending byte is not counted, so the next step reads it as a lead: E2 82 41 gives
        // {2, false}, then 41 is kept as "A".
        if (next < min || next > max) return {i, false};
    }
    return {length, true};
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = utf8_step(text, pos);
        if (step.valid) {
            out.append(text, pos, step.length);
        } else {
            out += kReplacementCharacter;
        }
        // An invalid step also covers at least one byte, so the loop always advances.
        pos += step.length;
    }
    return out;
}

}  // namespace kelpmoor
