// The QQ number inside the "uin" cookie.
#pragma once

#include <string>
#include <string_view>

#include "model/qq_number.h"

namespace kelpmoor {

// Deletes every "o" together with all the zeros that directly follow it: "o0012345" -> "12345".
std::string normalize_uin(std::string_view cookie_uin);

}  // namespace kelpmoor
