// Standard base64 text ("+" and "/", "=" padding, no line breaks) of bytes.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

std::string base64_encode(std::string_view bytes);

}  // namespace kelpmoor
