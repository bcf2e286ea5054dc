/*
 * Folds the code points of a text into one 31-bit number; the two public hashes differ only in
 * their seed.
 */
#include "service/token_hash.h"

#include "model/utf8.h"

namespace kelpmoor {
namespace {

// Wrapping 32-bit arithmetic keeps the low 31 bits exact.
std::uint32_t times33(std::string_view text, std::uint32_t seed) {
    std::uint32_t h = seed;
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode_utf8(text, pos);
        // Adding h << 5 to h makes h * 33: "ab" with seed 0 gives 97, then 97 * 33 + 98 = 3299.
        h += (h << 5) + static_cast<std::uint32_t>(cp.value);
        pos += cp.length;
    }
    return h & 0x7FFFFFFFu;
}

}  // namespace

std::uint32_t bkn(std::string_view p_skey) {
    return times33(p_skey, 5381);
}

std::uint32_t ptqrToken(std::string_view qrsig) {
    return times33(qrsig, 0);
}

}  // namespace kelpmoor
