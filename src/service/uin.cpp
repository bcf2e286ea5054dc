/*
 * Copies the cookie text in one pass, dropping zeros only directly after an "o": "o10o02" gives
 * "102".
 */
#include "service/uin.h"

namespace kelpmoor {

std::string normalize_uin(std::string_view cookie_uin) {
    std::string out;
    out.reserve(cookie_uin.size());
    for (std::size_t i = 0; i < cookie_uin.size();) {
        if (cookie_uin[i] == 'o') {
            ++i;
            while (i < cookie_uin.size() && cookie_uin[i] == '0') ++i;
        } else {
            out += cookie_uin[i++];
        }
    }
    return out;
}

}  // namespace kelpmoor
