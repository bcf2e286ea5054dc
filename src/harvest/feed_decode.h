// Turns the escaped JSONP text of one feed page into the HTML of its items. Texts are UTF-8 and are
// counted in code points; a byte that is not part of well-formed UTF-8 counts as one code point and
// comes out as U+FFFD, so every result is well-formed UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

// Decodes every \xHH escape into the character U+00HH.
std::string replace_hex(std::string_view text);

// The text after the first `marker` (after the first five characters when there is none), up to
// the last 37 characters, which are always dropped.
std::string extract_string_between(std::string_view text, std::string_view marker);

// Replaces every run of white space by one ordinary space.
std::string replace_multiple_spaces(std::string_view text);

// The whole decoding of one feed response body (UTF-8); never fails.
std::string process_old_html(std::string_view message);

}  // namespace kelpmoor
