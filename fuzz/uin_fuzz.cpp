// Normalizes arbitrary "uin" cookies: no "o" survives, a second pass changes nothing, and only a
// non-empty run of digits counts as a QQ number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/uin.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view cookie(reinterpret_cast<const char*>(data), size);
    const std::string uin = kelpmoor::normalize_uin(cookie);
    check(uin.find('o') == std::string::npos);
    check(uin.size() <= cookie.size());
    check(kelpmoor::normalize_uin(uin) == uin);
    const bool digits = !uin.empty() && std::all_of(uin.begin(), uin.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
    check(kelpmoor::is_qq_number(uin) == digits);
    return 0;
}
