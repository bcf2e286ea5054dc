// Standard base64 text ("+" and "/", "=" padding, no line breaks) of bytes, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpmoor {

std::string base64_encode(std::string_view bytes);

// The bytes of a standard base64 text; white space is skipped, padding is optional. Nothing when
// the text holds another character or ends in the middle of a byte.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kelpmoor
