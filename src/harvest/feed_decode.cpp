#include "harvest/feed_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "model/utf8.h"
#include "model/white_space.h"

namespace kelpmoor {
namespace {

// The markup of the items follows this text; the page ends in a fixed trailer of 37 characters.
constexpr std::string_view start_marker = "html:'";
constexpr std::size_t head_without_marker = 5;
constexpr std::size_t trailer_length = 37;

constexpr std::array<signed char, 256> hex_digit_values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

// Bytes that may begin white space or a backslash. Continuation bytes are never among them.
constexpr std::array<bool, 256> collapse_stops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c) stops[c] = may_begin_white_space(static_cast<unsigned char>(c));
    stops['\\'] = true;
    return stops;
}();

bool is_continuation(unsigned char c) {
    return (c & 0xC0u) == 0x80u;
}

std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Every \xHH becomes U+00HH; malformed bytes become U+FFFD, so the result is well-formed.
std::string decode_escapes(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Only a malformed byte writes more than it reads, so the input's size holds all else.
    std::string out(n, '\0');
    std::size_t w = 0;
    std::size_t r = 0;
    while (r < n) {
        const std::size_t run = r;
        while (r < n && in[r] < 0x80 && in[r] != '\\') ++r;
        if (r > run) {
            std::memcpy(out.data() + w, in + run, r - run);
            w += r - run;
            if (r == n) break;
        }
        if (in[r] == '\\') {
            if (n - r >= 4 && in[r + 1] == 'x' && hex_digit_values[in[r + 2]] >= 0 &&
                hex_digit_values[in[r + 3]] >= 0) {
                const unsigned value = static_cast<unsigned>(hex_digit_values[in[r + 2]] * 16 +
                                                             hex_digit_values[in[r + 3]]);
                if (value < 0x80) {
                    out[w++] = static_cast<char>(value);
                } else {
                    out[w++] = static_cast<char>(0xC0 | (value >> 6));
                    out[w++] = static_cast<char>(0x80 | (value & 0x3F));
                }
                r += 4;
            } else {
                out[w++] = '\\';
                ++r;
            }
            continue;
        }
        const CodePoint cp = decode_utf8(text, r);
        if (!cp.valid) {
            const std::size_t needed = w + 3 + (n - r - cp.length);
            if (needed > out.size()) out.resize(std::max(needed, out.size() * 2));
            std::memcpy(out.data() + w, "\xEF\xBF\xBD", 3);
            w += 3;
        } else {
            std::memcpy(out.data() + w, in + r, cp.length);
            w += cp.length;
        }
        r += cp.length;
    }
    out.resize(w);
    return out;
}

// Byte range of the cut in well-formed `text`; empty when it begins at or after the trailer.
std::pair<std::size_t, std::size_t> cut_range(std::string_view text, std::string_view marker) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t end = text.size();
    std::size_t counted = 0;
    while (counted < trailer_length && end > 0) {
        --end;
        if (!is_continuation(p[end])) ++counted;
    }
    if (counted < trailer_length) return {0, 0};
    std::size_t begin = text.find(marker);
    if (begin != std::string_view::npos) {
        begin += marker.size();
    } else {
        begin = 0;
        for (std::size_t k = 0; k < head_without_marker && begin < end; ++k) {
            begin += sequence_length(p[begin]);
        }
    }
    if (begin >= end) return {0, 0};
    return {begin, end};
}

// Collapses white-space runs of well-formed `in[0..n)` into single spaces and, when asked, drops
// backslashes afterwards; writes to `out`, which may be `in` itself. Returns the bytes written.
std::size_t collapse(const char* in_chars, std::size_t n, char* out, bool drop_backslashes) {
    const auto* in = reinterpret_cast<const unsigned char*>(in_chars);
    const std::string_view text(in_chars, n);
    std::size_t w = 0;
    std::size_t r = 0;
    bool in_run = false;
    while (r < n) {
        const std::size_t run = r;
        while (r < n && !collapse_stops[in[r]]) ++r;
        if (r > run) {
            std::memmove(out + w, in + run, r - run);
            w += r - run;
            in_run = false;
            if (r == n) break;
        }
        if (const std::size_t length = white_space_length(text, r)) {
            if (!in_run) out[w++] = ' ';
            in_run = true;
            r += length;
            continue;
        }
        // A backslash ends a run even when it is dropped: the drop comes after the collapse.
        in_run = false;
        if (in[r] == '\\' && drop_backslashes) {
            ++r;
            continue;
        }
        out[w++] = static_cast<char>(in[r++]);
    }
    return w;
}

}  // namespace

std::string replace_hex(std::string_view text) {
    return decode_escapes(text);
}

std::string extract_string_between(std::string_view text, std::string_view marker) {
    if (!is_valid_utf8(text) || !is_valid_utf8(marker)) {
        return extract_string_between(valid_utf8(text), valid_utf8(marker));
    }
    const auto [begin, end] = cut_range(text, marker);
    return std::string(text.substr(begin, end - begin));
}

std::string replace_multiple_spaces(std::string_view text) {
    std::string out = valid_utf8(text);
    out.resize(collapse(out.data(), out.size(), out.data(), false));
    return out;
}

std::string process_old_html(std::string_view message) {
    std::string text = decode_escapes(message);
    const auto [begin, end] = cut_range(text, start_marker);
    text.resize(collapse(text.data() + begin, end - begin, text.data(), true));
    return text;
}

}  // namespace kelpmoor
