/*
 * Checks and repairs whole texts by stepping through them with decode_utf8, whose length of at
 * least 1 keeps both loops moving.
 */
#include "model/utf8.h"

namespace kelpmoor {

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // ASCII bytes need no decoding.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const CodePoint cp = decode_utf8(text, pos);
        if (!cp.valid) return false;
        pos += cp.length;
    }
    return true;
}

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // A replacement takes three bytes and may stand for one, so eight spare bytes cover four such
    // repairs before the string must grow.
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_utf8(text, pos);
        if (cp.valid) {
            out.append(text, pos, cp.length);
        } else {
            out += kReplacementCharacter;
        }
        pos += cp.length;
    }
    return out;
}

}  // namespace kelpmoor
