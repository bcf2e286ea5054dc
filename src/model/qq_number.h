// The one check that a text is a QQ number: a non-empty run of ASCII digits. Only such a text may
// enter an address, a file name or a path.
#pragma once

#include <string_view>

namespace kelpmoor {

inline bool is_qq_number(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace kelpmoor
