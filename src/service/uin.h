// The QQ number inside the "uin" cookie, and the check that a text is one.
#pragma once

#include <string>
#include <string_view>

namespace kelpmoor {

// Deletes every "o" together with all the zeros that directly follow it: "o0012345" -> "12345".
std::string normalize_uin(std::string_view cookie_uin);

// A QQ number is a non-empty run of ASCII digits; only such a text may enter an address or a path.
bool is_qq_number(std::string_view text);

}  // namespace kelpmoor
