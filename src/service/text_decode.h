// Response bytes made text: UTF-8 with invalid bytes replaced by U+FFFD, or another declared
// character set converted to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

// The code points of UTF-8 bytes; each maximal invalid sequence becomes one U+FFFD.
std::u32string utf8_code_points(std::string_view bytes);

// The bytes as valid UTF-8, invalid sequences replaced as above.
std::string utf8_lossy(std::string_view bytes);

// The bytes read in `charset` (lower case, as a response declares it) and written as UTF-8.
// An empty or unknown character set reads as UTF-8; undecodable bytes become U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace kelpmoor
