/*
 * Replaces character references in one left-to-right pass that appends to the caller's string.
 * Text between ampersands is copied unchanged; at each "&" one of two readers tries a reference,
 * appends its characters itself and returns the length it consumed. A length of 0 means that
 * nothing was appended, and the pass then writes the "&" literally and goes on behind it. Output
 * is not scanned again, so "&amp;lt;" comes out as "&lt;".
 */
#include "harvest/fragment_references.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace kelpmoor::fragment {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kLongestName = 32;        // "CounterClockwiseContourIntegral;"
constexpr std::size_t kLongestLegacyName = 6;   // "frac12", "middot", ...
constexpr std::size_t kShortestLegacyName = 2;  // "gt", "lt"

// Numeric references to 0x80 to 0x9F name the characters windows-1252 puts there; 0 keeps the
// code point (the five bytes that windows-1252 leaves undefined).
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Binary search, so the table must stay sorted by name in byte order. A trailing ";" is part of
// the key: "amp;" and "amp" are different names here.
const NamedReference* find_named(std::string_view name) {
    const std::span<const NamedReference> table(kNamedReferences, kNamedReferenceCount);
    const auto found = std::lower_bound(
        table.begin(), table.end(), name,
        [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
    return found != table.end() && found->name == name ? &*found : nullptr;
}

// Maps zero, surrogates and values past U+10FFFF to U+FFFD, which keeps append_utf8 within the
// range it can encode. For 0x80 the table gives 0x20AC; for 0x81 it holds 0, so 0x81 itself is
// returned.
char32_t numeric_value(char32_t value) {
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
        return kWindows1252[value - 0x80];
    }
    return value;
}

// Reads a numeric reference at `in[at]` == '&', `in[at + 1]` == '#'. Returns the length read, or
// 0 when no digits follow (the text then stays as written).
std::size_t read_numeric(std::string_view in, std::size_t at, std::string& out) {
    std::size_t pos = at + 2;
    const bool hex = pos < in.size() && (in[pos] == 'x' || in[pos] == 'X');
    if (hex) ++pos;
    const std::size_t digits_begin = pos;
    // Capping after each digit also prevents wraparound: the largest product is 0x110000 * 16,
    // which still fits in 32 bits with a digit added, so a long number cannot come back into
    // range.
    std::uint32_t value = 0;
    for (; pos < in.size(); ++pos) {
        const int digit =
            hex ? hex_value(in[pos]) : (in[pos] >= '0' && in[pos] <= '9' ? in[pos] - '0' : -1);
        if (digit < 0) break;
        // Past U+10FFFF the value only needs to stay out of range.
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                        0x110000);
    }
    // For "&#;" or "&#x" nothing has been appended yet, so 0 is still correct here.
    if (pos == digits_begin) return 0;
    if (pos < in.size() && in[pos] == ';') ++pos;
    append_utf8(numeric_value(value), out);
    return pos - at;
}

// Reads a named reference at `in[at]` == '&': the longest name of the table that the text
// continues with. Returns the length read, or 0 when the text stays as written.
std::size_t read_named(std::string_view in, std::size_t at, ReferenceContext context,
                       std::string& out) {
    const std::size_t begin = at + 1;
    std::size_t run = 0;
    while (begin + run < in.size() && is_ascii_alnum(in[begin + run])) ++run;
    if (run == 0) return 0;
    // The full name with its ";" goes first: in "&amp;" run is 3, the key is "amp;" and 5 bytes
    // are consumed.
    if (run < kLongestName && begin + run < in.size() && in[begin + run] == ';') {
        if (const NamedReference* entry = find_named(in.substr(begin, run + 1))) {
            out += entry->value;
            return run + 2;
        }
    }
    // Otherwise tries prefixes from long to short, at most five lookups. "&notit;" in text matches
    // "not", consumes 4 bytes and leaves "it;" as text. A run of one character never enters the
    // loop.
    for (std::size_t length = std::min(run, kLongestLegacyName); length >= kShortestLegacyName;
         --length) {
        const NamedReference* entry = find_named(in.substr(begin, length));
        if (!entry) continue;
        const std::size_t after = begin + length;
        // Giving up at once loses nothing: any shorter name would be followed by a letter or digit
        // of the same run and be refused as well.
        if (context == ReferenceContext::attribute && after < in.size() &&
            (in[after] == '=' || is_ascii_alnum(in[after]))) {
            return 0;
        }
        out += entry->value;
        return length + 1;
    }
    return 0;
}

}  // namespace

void append_utf8(char32_t code_point, std::string& out) {
    const auto c = static_cast<std::uint32_t>(code_point);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `in` must not view `out`, because appending may move its storage.
void decode_references(std::string_view in, ReferenceContext context, std::string& out) {
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t amp = in.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(in.substr(pos));
            return;
        }
        out.append(in.substr(pos, amp - pos));
        const bool numeric = amp + 1 < in.size() && in[amp + 1] == '#';
        const std::size_t read =
            numeric ? read_numeric(in, amp, out) : read_named(in, amp, context, out);
        if (read == 0) {
            out += '&';
            pos = amp + 1;
        } else {
            pos = amp + read;
        }
    }
}

}  // namespace kelpmoor::fragment
