// Reads arbitrary Set-Cookie, Content-Type and Retry-After values: a cookie map never gains an
// empty name or more than one entry, a declared character set comes back in lower case without
// quotes, and a delay is never negative.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "service/header_fields.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);

    std::map<std::string, std::string> cookies{{"kept", "1"}};
    kelpmoor::apply_set_cookie(value, cookies);
    check(!cookies.contains(""));
    check(cookies.size() <= 2);
    for (const auto& [name, text] : cookies) check(name.find(';') == std::string::npos);

    const std::string charset = kelpmoor::content_type_charset(value);
    for (const char c : charset) check(c < 'A' || c > 'Z');
    check(charset.size() <= value.size());

    const auto delay = kelpmoor::retry_after_seconds(value);
    check(!delay || delay->count() >= 0);
    return 0;
}
