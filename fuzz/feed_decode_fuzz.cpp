// Decodes arbitrary response bodies: never crashes, leaves no backslash and no white space but
// spaces, and yields well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harvest/feed_decode.h"
#include "model/utf8.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Looks for the control characters 0x09 to 0x0D and 0x1C to 0x1F byte by byte. A byte of a
// multi-byte UTF-8 character falls in neither range, whether char is signed or not.
bool has_white_space_but_spaces(std::string_view text) {
    for (const char c : text) {
        if ((c >= '\t' && c <= '\r') || (c >= '\x1C' && c <= '\x1F')) return true;
    }
    // Sought as whole sequences, since the byte A0 alone can also belong to another character.
    return text.find("\u00A0") != std::string_view::npos ||
           text.find("\u3000") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string html = kelpmoor::process_old_html(input);
    check(html.find('\\') == std::string::npos);
    check(kelpmoor::is_valid_utf8(html));
    check(!has_white_space_but_spaces(html));

    const std::string collapsed = kelpmoor::replace_multiple_spaces(input);
    check(kelpmoor::is_valid_utf8(collapsed));
    check(!has_white_space_but_spaces(collapsed));
    // With the other white space ruled out just above, a pair of spaces is the run left to look
    // for.
    check(collapsed.find("  ") == std::string::npos);

    // These two results are held only to well-formed UTF-8.
    check(kelpmoor::is_valid_utf8(kelpmoor::replace_hex(input)));
    check(kelpmoor::is_valid_utf8(kelpmoor::extract_string_between(input, "html:'")));
    return 0;
}
