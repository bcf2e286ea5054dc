// Response bytes made text in the character set they declare, converted to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

// The bytes read in `charset` (lower case, as a response declares it) and written as UTF-8.
// An empty or unknown character set reads as UTF-8; undecodable bytes become U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace kelpmoor
