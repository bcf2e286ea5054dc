// Decodes arbitrary bytes in the character sets a response may declare (the first byte picks
// one): the text is always well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/utf8.h"
#include "service/text_decode.h"

namespace {

constexpr std::string_view kCharsets[] = {
    "",       "utf-8",    "utf8",   "gbk",        "gb2312", "gb18030",   "big5",
    "utf-16", "utf-16le", "utf-32", "iso-8859-1", "ascii",  "shift_jis", "no-such-charset",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view charset = kCharsets[data[0] % std::size(kCharsets)];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!kelpmoor::is_valid_utf8(kelpmoor::decode_text(bytes, charset))) std::abort();
    return 0;
}
