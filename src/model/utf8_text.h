// Well-formed UTF-8 for formats that cannot carry stray bytes (JSON, the workbook's XML).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpmoor {

// One step through a UTF-8 text: a well-formed character, or the ill-formed bytes that one
// U+FFFD stands for (the maximal subpart of a broken sequence, at least one byte).
struct Utf8Step {
    std::size_t length = 0;
    bool valid = false;
};

// The step at `pos`, which must be before the end of `text`.
Utf8Step utf8_step(std::string_view text, std::size_t pos);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// `text` with every ill-formed part replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace kelpmoor
