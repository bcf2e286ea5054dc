/*
 * Turns record counts into page counts and index ranges, and typed text into a page number. The
 * arithmetic takes its divisor from effective_page_size, so page counts and slices agree and a
 * size of 0 cannot divide by zero. The reader decodes to code points first, then trims, takes a
 * sign and accumulates digits. Its 64-bit result is not checked against any page count, so a
 * caller must do that before narrowing it to the int that page_slice takes.
 */
#include "model/paging.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "model/utf8.h"

namespace kelpmoor {
namespace {

// The zero of every run of ten decimal digits in Unicode; each run holds 0 to 9 in order.
constexpr std::array<char32_t, 68> kDigitZeros = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
    0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

// Needs kDigitZeros in ascending order: the last zero not above `c` starts the one run that could
// hold it. U+0665 finds U+0660 and gives 5; U+003A finds U+0030, lies 10 above it and is refused.
std::optional<int> digit_value(char32_t c) {
    const auto run = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
    // Below U+0030 there is no earlier entry to step back to.
    if (run == kDigitZeros.begin()) return std::nullopt;
    const char32_t zero = *(run - 1);
    if (c - zero > 9) return std::nullopt;
    return static_cast<int>(c - zero);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

int effective_page_size(int items_per_page) {
    return std::max(items_per_page, 1);
}

int total_pages(std::size_t count, int items_per_page) {
    // The count is unsigned, so 0 - 1 below would wrap to a huge value.
    if (count == 0) return 0;
    const std::size_t size = static_cast<std::size_t>(effective_page_size(items_per_page));
    // With 10 a page, 20 records give 19 / 10 + 1 = 2 pages and 21 give 3.
    return static_cast<int>((count - 1) / size + 1);
}

PageSlice page_slice(std::size_t count, int items_per_page, int page) {
    if (page < 1) return {};
    const std::size_t size = static_cast<std::size_t>(effective_page_size(items_per_page));
    // For 25 records, 10 a page, page 3 is [20, 25); page 4 would begin at 30 and is cut to the
    // empty [25, 25).
    const std::size_t begin = std::min(count, (static_cast<std::size_t>(page) - 1) * size);
    return {begin, std::min(count, begin + size)};
}

std::optional<std::int64_t> read_page_number(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t pos = 0; pos < text.size();) {
        // An ill-formed sequence reads as U+FFFD, neither digit nor white space, so the number is
        // refused.
        const CodePoint point = decode_utf8(text, pos);
        points.push_back(point.value);
        pos += point.length;
    }
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && is_white_space(points[first])) ++first;
    while (last > first && is_white_space(points[last - 1])) --last;

    bool negative = false;
    if (first < last && (points[first] == U'+' || points[first] == U'-')) {
        negative = points[first] == U'-';
        ++first;
    }
    // Empty text, blanks alone or a bare sign.
    if (first == last) return std::nullopt;

    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    bool previous_was_digit = false;
    for (std::size_t i = first; i < last; ++i) {
        if (points[i] == U'_') {
            // "1_000" reads as 1000, while "_1", "1__0" and "1_" are refused.
            if (!previous_was_digit || i + 1 == last) return std::nullopt;
            previous_was_digit = false;
            continue;
        }
        const std::optional<int> digit = digit_value(points[i]);
        if (!digit) return std::nullopt;
        // Tested before multiplying, so nothing overflows; once at the limit, the value stays
        // there while the remaining characters are still checked.
        value = value > (kLimit - *digit) / 10 ? kLimit : value * 10 + *digit;
        previous_was_digit = true;
    }
    // The value lies between 0 and the limit, so negating it cannot overflow.
    return negative ? -value : value;
}

}  // namespace kelpmoor
