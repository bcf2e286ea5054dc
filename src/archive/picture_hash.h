// The name a kept picture takes from its content, so that one picture is stored once however many
// addresses serve it.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace kelpmoor
