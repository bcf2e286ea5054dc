// Base64 both ways on arbitrary bytes: encoding reads back unchanged, and any text that decodes
// encodes to a text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/base64.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string encoded = kelpmoor::base64_encode(input);
    check(encoded.size() % 4 == 0);
    check(kelpmoor::base64_decode(encoded) == std::string(input));

    if (const auto decoded = kelpmoor::base64_decode(input)) {
        check(kelpmoor::base64_decode(kelpmoor::base64_encode(*decoded)) == decoded);
    }
    return 0;
}
